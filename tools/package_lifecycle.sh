#!/usr/bin/env bash
# Run by tools/clean_root_check.sh inside the fresh Debian root, once the
# README's package commands have installed the package: follows the
# package's life as an operator leads it and checks what its maintainer
# scripts asked of systemd and what they left behind. The scripts meet
# systemd as on a running system: /run/systemd/system exists, and the
# systemctl first in PATH (put there by clean_root_check.sh) appends each
# request to LOG and answers that every unit is disabled and not running.
# The operator's own systemctl is systemd's, which works offline here.
#
#   package_lifecycle.sh LOG 'sudo systemctl enable --now boardbook2html@...timer'
set -euxo pipefail
systemctl_log=$1
readme_template_enable=$2
operator_path=/usr/sbin:/usr/bin:/sbin:/bin

systemd_running() {
  mkdir -p /run/systemd/system
  : >"$systemctl_log"
}
systemd_offline() { rm -rf /run/systemd/system; }

# Fails when the scripts asked systemd to start, enable or link a unit.
nothing_started() {  # when
  if grep -Ew 'start|restart|try-restart|reload-or-restart|enable|reenable|preset|link' \
      "$systemctl_log"; then
    echo "clean root: the maintainer scripts asked systemd for that $1" >&2
    exit 1
  fi
}

# Fails unless the scripts asked systemd for exactly `request`.
asked() {  # request
  grep -qxF -- "$1" "$systemctl_log" || {
    echo "clean root: the maintainer scripts did not ask systemd: $1" >&2
    cat "$systemctl_log" >&2
    exit 1
  }
}

# Every link or record of a unit of the package, and every dangling link.
traces() {
  find /etc/systemd /var/lib/systemd -name '*boardbook2html*' 2>/dev/null || true
  find /etc/systemd/system -xtype l 2>/dev/null || true
}

# Installed (by the README's commands): the units are made known to
# systemd, nothing is enabled or started, and the package's directories are
# 0755 though it was built under the umask 002.
asked "--system daemon-reload"
nothing_started "on installation"
[ -z "$(traces)" ]
[ "$(stat -c %a /usr/share/doc/boardbook2html \
  /usr/share/doc/boardbook2html/examples | sort -u)" = 755 ]

# The operator enables the timer of one mailbox and an instance of the
# templates, the latter with the README's command.
systemd_offline
PATH=$operator_path systemctl enable boardbook2html.timer
PATH=$operator_path bash -c "$readme_template_enable"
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
systemd_running
apt-get purge boardbook2html
nothing_started "on purge"
left=$(traces)
if [ -n "$left" ]; then
  echo "clean root: left after purge: $left" >&2
  exit 1
fi
systemd_offline
echo "clean root: the package installs, is removed and purged cleanly"
