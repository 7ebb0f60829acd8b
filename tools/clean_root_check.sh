#!/usr/bin/env bash
# Follows the README on a fresh Debian: in a new root made by mmdebstrap
# (the host's release, with sudo), runs the README's apt line, its command
# that builds and runs the program on the example mailbox, its test command
# and its package commands (under the umask 002), each exactly as the README
# spells it, checks that the installed package works, then removes and
# purges it after enabling its timers (tools/package_lifecycle.sh). Needs
# root and the network to the Debian mirror; the root is thrown away
# afterwards.
#
#   tools/clean_root_check.sh [MIRROR]     (default http://deb.debian.org/debian)
set -euo pipefail
cd "$(dirname "$0")/.."
readme=README.md
mirror=${1:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")

# The README's commands, in the order an operator follows them.
setup_section=$(sed -n '/^## Set-up$/,/^## Running$/p' "$readme")
apt_line=$(grep -m1 '^sudo apt-get install [a-z]' <<<"$setup_section")
run_command=$(grep -m1 '^cmake .*boardbook2html </dev/zero)$' <<<"$setup_section")
test_command=$(grep -m1 '^cmake .*ctest --test-dir build --output-on-failure$' <<<"$setup_section")
package_commands=$(awk '/^A Debian package, built from/ { seen = 1 }
  seen && /^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme")
template_enable=$(grep -m1 -F 'sudo systemctl enable --now boardbook2html@$(systemd-escape --path /srv/mailbox).timer' "$readme" || true)
for command in apt_line run_command test_command package_commands template_enable; do
  [ -n "${!command}" ] || { echo "clean root: README.md has no $command" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/boardbook-clean-root.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The committed tree, as a clone has it: no file or directory that its
# group or others may write. Outside a git work tree, the tree as it is.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -c tar.umask=022 archive --format=tar HEAD >"$work/source.tar"
else
  tar --exclude='./build*' --mode=go-w -cf "$work/source.tar" .
fi
{
  echo 'set -ex'
  echo 'apt-get update'
  echo 'cd /root/boardbook2html'
  printf '%s\n' "$apt_line" "$run_command" "$test_command"
  # From here systemd runs, as far as the maintainer scripts can tell, and
  # the package is built as by a builder whose umask is 002.
  echo 'bash tools/package_lifecycle.sh --systemd-running'
  echo 'umask 002'
  printf '%s\n' "$package_commands"
  echo 'umask 022'
  echo 'boardbook2html --version'
  echo 'test -f /lib/systemd/system/boardbook2html@.timer'
  echo 'dpkg -s boardbook2html | grep -qx "Status: install ok installed"'
  printf 'bash tools/package_lifecycle.sh %q\n' "$template_enable"
} >"$work/readme.sh"
cat "$work/readme.sh"

# An operator confirms apt's question; the lines stay as the README has them.
mmdebstrap --variant=apt --include=sudo,ca-certificates \
  --customize-hook='echo "APT::Get::Assume-Yes \"true\";" >"$1/etc/apt/apt.conf.d/90yes"' \
  --customize-hook="mkdir -p \"\$1/root/boardbook2html\" && tar -C \"\$1/root/boardbook2html\" -xf '$work/source.tar'" \
  --customize-hook="cp '$work/readme.sh' \"\$1/root/readme.sh\"" \
  --chrooted-customize-hook='bash /root/readme.sh' \
  "$suite" /dev/null "$mirror"
echo "clean root: the README's commands work on a fresh $suite"
