#!/usr/bin/env bash
# Run by tools/clean_root_check.sh inside the fresh Debian root: follows the
# package's life as an operator leads it and checks what its maintainer
# scripts asked of systemd and what they left behind.
#
#   package_lifecycle.sh --systemd-running
#     before the README's package commands install the package: from then
#     on the maintainer scripts meet systemd as on a running system:
#     /run/systemd/system exists, no policy-rc.d refuses a start, and the
#     systemctl that apt's path finds first records each request and
#     answers that every unit is disabled and not running.
#   package_lifecycle.sh 'sudo systemctl enable --now boardbook2html@...timer'
#     afterwards: checks the installation, enables the timer of one mailbox
#     and an instance of the templates with the README's command, then
#     removes and purges the package.
set -euxo pipefail
log=/root/systemctl.log
recorder=/usr/sbin/systemctl  # before /usr/bin in apt's Dpkg::Path
policy=/usr/sbin/policy-rc.d

systemd_running() {
  [ ! -e "$policy" ] || mv "$policy" "$policy.aside"
  mkdir -p /run/systemd/system
  cat >"$recorder" <<'EOF'
#!/bin/sh
echo "$*" >>/root/systemctl.log
case " $* " in
*" is-enabled "*) echo disabled; exit 1 ;;
*" is-active "*) exit 3 ;;
esac
EOF
  chmod 755 "$recorder"
  : >"$log"
}

# The operator's systemctl: systemd's own, offline in this root.
systemd_offline() {
  rm -rf /run/systemd/system "$recorder"
  [ ! -e "$policy.aside" ] || mv "$policy.aside" "$policy"
}

if [ "$1" = --systemd-running ]; then
  systemd_running
  exit 0
fi
readme_template_enable=$1

# Fails when the scripts asked systemd to start, enable or link a unit.
nothing_started() {  # when
  if grep -Ew 'start|restart|try-restart|reload-or-restart|enable|reenable|preset|link' "$log"; then
    echo "clean root: the maintainer scripts asked systemd for that $1" >&2
    exit 1
  fi
}

# Fails unless the scripts asked systemd for exactly `request`.
asked() {  # request
  grep -qxF -- "$1" "$log" || {
    echo "clean root: the maintainer scripts did not ask systemd: $1" >&2
    cat "$log" >&2
    exit 1
  }
}

# Every link to a unit of the package, and every dangling link.
links() {
  find /etc/systemd -name '*boardbook2html*' 2>/dev/null || true
  find /etc/systemd/system -xtype l 2>/dev/null || true
}

# Debhelper's records of the links a unit of the package makes when enabled.
records() {
  find /var/lib/systemd -name '*boardbook2html*' 2>/dev/null || true
}

# Installed (by the README's commands): the units are made known to
# systemd, nothing is enabled or started, and the package's directories are
# 0755 though it was built under the umask 002.
asked "--system daemon-reload"
nothing_started "on installation"
[ -z "$(links)" ]
[ "$(stat -c %a /usr/share/doc/boardbook2html \
  /usr/share/doc/boardbook2html/examples | sort -u)" = 755 ]

# The operator enables the timer of one mailbox and an instance of the
# templates, the latter with the README's command (without its --now: no
# systemd runs here to start the timer).
systemd_offline
systemctl enable boardbook2html.timer
bash -c "${readme_template_enable/ --now / }"
wants=/etc/systemd/system/timers.target.wants
test -L "$wants/boardbook2html.timer"
test -L "$wants/boardbook2html@srv-mailbox.timer"

# Removed: the timers stop and the units are made known to systemd again;
# the operator's links stay for a reinstallation.
systemd_running
apt-get remove boardbook2html
asked "--system daemon-reload"
asked "stop boardbook2html.timer"
asked "stop boardbook2html@*.timer"
nothing_started "on removal"
test -L "$wants/boardbook2html@srv-mailbox.timer"

# Purged: no link and no record of one is left.
: >"$log"
apt-get purge boardbook2html
nothing_started "on purge"
systemd_offline
left=$(links; records)
if [ -n "$left" ]; then
  echo "clean root: left after purge: $left" >&2
  exit 1
fi
echo "clean root: the package installs, is removed and purged cleanly"
