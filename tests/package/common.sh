# Shared by the package tests: their arguments, a temporary directory that
# is removed on exit, failure reports, and a private configuration of the
# project that installs the program built in the build tree under test.
set -euo pipefail

while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2 ;;
    --build) build_dir=$2 ;;
    --program) program=$2 ;;
    --cmake) cmake=$2 ;;
    --generator) generator=$2 ;;
    --compiler) compiler=$2 ;;
    --make-program) make_program=$2 ;;
    --version) version=$2 ;;
    --install-prefix) install_prefix=$2 ;;
    --config-file) config_file=$2 ;;
    --hardening) hardening=$2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift 2
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/boardbook-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

require_tool() {  # tool, Debian package that has it
  command -v "$1" >/dev/null ||
    { echo "FAIL: $1 is missing (Debian package $2)" >&2; exit 1; }
}

# Configures the project in "$scratch/tree" (or the directory given), with
# the install prefix of the build tree under test (or the one given), and
# puts the program of that build tree, and the charset maps it made, where
# the configuration expects its own. Installing and packaging never build,
# so they take exactly that program.
make_private_tree() {  # [directory [install prefix]]
  local tree=${1:-"$scratch/tree"}
  "$cmake" -S "$source_dir" -B "$tree" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_MAKE_PROGRAM="$make_program" \
    -DCMAKE_INSTALL_PREFIX="${2:-$install_prefix}" -DBOARDBOOK_TESTS=OFF \
    >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; echo "FAIL: configure" >&2; exit 1; }
  local relative=${program#"$build_dir"/}
  [ "$relative" != "$program" ] ||
    { echo "FAIL: $program is not inside $build_dir" >&2; exit 1; }
  mkdir -p "$(dirname "$tree/$relative")"
  cp -p "$program" "$tree/$relative"
  mkdir -p "$tree/packaging"
  cp -p "$build_dir"/packaging/nginx-cp*.conf "$tree/packaging/"
  private_tree=$tree
}

# The manual page renders without a warning from man or groff.
check_manual_renders() {  # page file (plain or gzipped), label
  local page=$1 label=$2 out="$scratch/man.out" err="$scratch/man.err"
  if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$out" 2>"$err"; then
    fail "$label: man -l exited non-zero: $(cat "$err")"
  elif [ -s "$err" ]; then
    fail "$label: man warnings: $(cat "$err")"
  fi
  local source=$page
  if [[ $page == *.gz ]]; then
    source="$scratch/page.1"
    gzip -dc "$page" >"$source"
  fi
  if ! groff -man -ww -z "$source" 2>"$err" || [ -s "$err" ]; then
    fail "$label: groff warnings: $(cat "$err")"
  fi
  rendered=$out
}

# A program without symbols or debugging information, built with the
# hardening flags when the build tree has them: bound at start-up (BIND_NOW)
# with read-only relocations (GNU_RELRO), position-independent, with the
# stack protector and fortified calls of the C library.
check_program_binary() {  # program, label
  local binary=$1 label=$2 sections
  require_tool readelf binutils
  sections=$(readelf -SW "$binary")
  grep -qE '\.symtab|\.debug_' <<<"$sections" &&
    fail "$label is not stripped: $(grep -oE '\.symtab|\.debug_[a-z]*' <<<"$sections" | tr '\n' ' ')"
  [ "$hardening" = on ] || return 0
  local dynamic symbols
  dynamic=$(readelf -dW "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" ||
    fail "$label is not bound at start-up (no BIND_NOW)"
  grep -qE '\(FLAGS_1\).*PIE' <<<"$dynamic" ||
    fail "$label is not a position-independent executable"
  readelf -lW "$binary" | grep -q GNU_RELRO ||
    fail "$label has no read-only relocations (no GNU_RELRO)"
  grep -qw '__stack_chk_fail' <<<"$symbols" ||
    fail "$label has no stack protector (__stack_chk_fail)"
  grep -qE '__[a-z0-9_]+_chk\b' <<<"$(grep -vw __stack_chk_fail <<<"$symbols")" ||
    fail "$label calls no fortified function (*_chk)"
}

# The drop-ins that the README's section "From a systemd timer" shows: its
# ini block number N (1 for the templates' instance, 2 for the service of
# one mailbox).
readme_drop_in() {  # N
  awk -v wanted="$1" '/^### From a systemd timer/ { section = 1; next }
       section && /^#/ { exit }
       section && /^```ini$/ { inside = 1; count++; next }
       inside && /^```$/ { inside = 0; if (count == wanted) exit; next }
       inside && count == wanted { print }' "$source_dir/README.md"
}

# The overall exposure that systemd-analyze security gives `unit` below
# `root`, or nothing.
exposure_of() {  # root, unit
  systemd-analyze security --offline=yes --root="$1" "$2" 2>&1 |
    sed -n "s/.*Overall exposure level for $2: \([0-9.]*\).*/\1/p"
}

# Fails unless the exposure `value` of `what` is at most 0.7, and records it
# on standard output.
check_exposure() {  # what, value
  echo "exposure of $1: ${2:-none}"
  awk -v e="${2:-99}" 'BEGIN { exit !(e <= 0.7) }' ||
    fail "the exposure of $1 is ${2:-none}, above 0.7"
}

# The systemd units installed into "$root$units": the service and timer of
# one mailbox and their templates, whose instance is the mailbox's escaped
# directory. Each passes systemd-analyze verify as installed and with the
# README's drop-in; the services start the installed program, remove no IPC
# object of their user (the mailbox server's own account), and keep their
# exposure at or below 0.7; every system call of a run as an unprivileged
# user is one that the services' filter allows. Nothing is started.
check_systemd_units() {  # root, unit directory, program, manual directory
  local root=$1 unit_dir=$2 installed=$3 mandir=$4 label="units in $2"
  require_tool systemd-analyze systemd
  require_tool systemd-escape systemd
  require_tool strace strace
  local units="$root$unit_dir" host_units=/usr/lib/systemd/system name
  for name in boardbook2html.service boardbook2html.timer \
      boardbook2html@.service boardbook2html@.timer; do
    [ -f "$units/$name" ] || { fail "$label: no $name"; return; }
  done
  for name in boardbook2html.service boardbook2html@.service; do
    grep -qx "ExecStart=$installed" "$units/$name" ||
      fail "$label: $name does not start $installed"
    grep -qx 'StandardInput=file:/dev/zero' "$units/$name" ||
      fail "$label: $name does not give the run /dev/zero"
    # RemoveIPC= would remove every IPC object of the mailbox server's own
    # account when a run ends.
    grep -q '^RemoveIPC=' "$units/$name" &&
      fail "$label: $name sets $(grep '^RemoveIPC=' "$units/$name")"
  done
  # The targets the units are ordered against come from the host.
  mkdir -p "$root$host_units"
  local target
  for target in sysinit basic timers shutdown; do
    cp "$host_units/$target.target" "$root$host_units/" ||
      { fail "$label: the host has no $target.target"; return; }
  done
  # A template is verified through an instance: the instance of the
  # README, for /srv/mailbox.
  local instance
  instance=boardbook2html@$(systemd-escape --path /srv/mailbox)
  [ "$instance" = boardbook2html@srv-mailbox ] ||
    fail "systemd-escape --path /srv/mailbox gives the instance $instance"
  local verify=(env MANPATH="$root$mandir" systemd-analyze verify --root="$root")
  "${verify[@]}" "$units"/boardbook2html.service "$units"/boardbook2html.timer \
    "$instance.service" "$instance.timer" \
    >"$scratch/verify.out" 2>&1 && [ ! -s "$scratch/verify.out" ] ||
    fail "$label: systemd-analyze verify: $(cat "$scratch/verify.out")"
  check_exposure "boardbook2html.service as installed" \
    "$(exposure_of "$root" boardbook2html.service)"

  # With the README's drop-ins: the instance, which names only the account,
  # and the service of one mailbox, which names all.
  local template_drop_in="$root/etc/systemd/system/$instance.service.d"
  local drop_in="$root/etc/systemd/system/boardbook2html.service.d"
  mkdir -p "$template_drop_in" "$drop_in"
  readme_drop_in 1 >"$template_drop_in/mailbox.conf"
  readme_drop_in 2 >"$drop_in/mailbox.conf"
  [ "$(grep -v '^\[Service\]$' "$template_drop_in/mailbox.conf")" = User=mailbox ] ||
    fail "README.md's drop-in of the templates' instance holds more than User=: $(cat "$template_drop_in/mailbox.conf")"
  grep -q '^WorkingDirectory=' "$drop_in/mailbox.conf" ||
    fail "README.md shows no drop-in with WorkingDirectory= for boardbook2html.service"
  "${verify[@]}" boardbook2html.service boardbook2html.timer \
    "$instance.service" "$instance.timer" \
    >"$scratch/verify.out" 2>&1 && [ ! -s "$scratch/verify.out" ] ||
    fail "$label: systemd-analyze verify with the README's drop-ins: $(cat "$scratch/verify.out")"
  check_exposure "boardbook2html.service with the README's drop-in" \
    "$(exposure_of "$root" boardbook2html.service)"
  check_exposure "$instance.service with the README's drop-in" \
    "$(exposure_of "$root" "$instance.service")"
  rm -r "$template_drop_in" "$drop_in"
  check_system_calls "$units/boardbook2html.service" "$root$installed" "$label"
}

# The names of the system calls that systemd-analyze lists for a filter
# group (@system-service, ...), its nested groups expanded.
syscall_group() {  # group
  local entry
  systemd-analyze syscall-filter "$1" | tail -n +2 | sed 's/^ *//' |
    grep -v -e '^#' -e '^$' | while read -r entry; do
      case $entry in
        @*) syscall_group "$entry" ;;
        *) echo "$entry" ;;
      esac
    done
}

# A run over a copy of the example mailbox, as the unit has it (its input
# /dev/zero, an unprivileged user: uid 65534 when the tests run as root),
# makes only system calls that the service's SystemCallFilter= lines allow.
check_system_calls() {  # service file, program, label
  local service=$1 binary=$2 label=$3 line group
  : >"$scratch/allowed"
  : >"$scratch/denied"
  while IFS= read -r line; do
    line=${line#SystemCallFilter=}
    local list="$scratch/allowed"
    [[ $line == "~"* ]] && { list="$scratch/denied"; line=${line#"~"}; }
    for group in $line; do
      if [[ $group == @* ]]; then syscall_group "$group"; else echo "$group"; fi
    done >>"$list"
  done < <(grep '^SystemCallFilter=' "$service")
  [ -s "$scratch/allowed" ] || { fail "$label: the service has no SystemCallFilter="; return; }
  local traced="$scratch/traced"
  rm -rf "$traced"
  mkdir "$traced"
  cp -r "$source_dir/example" "$traced/box"
  find "$traced/box" -name '*.htm' -delete
  local as=()
  if [ "$(id -u)" = 0 ]; then
    chmod 711 "$scratch"
    chown -R 65534:65534 "$traced"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  # LeakSanitizer cannot work under strace; a sanitized program keeps its
  # other checks.
  (cd "$traced/box" &&
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      "${as[@]}" strace -f -qq -o "$traced/trace" "$binary" \
      </dev/zero >/dev/null 2>"$scratch/traced.err") ||
    fail "$label: the traced run failed: $(cat "$scratch/traced.err")"
  [ -f "$traced/box/boards/bulletin.htm" ] ||
    fail "$label: the traced run wrote no index page"
  local call
  for call in $(sed -E 's/^[0-9]+ +//; s/\(.*//' "$traced/trace" |
                grep -E '^[a-z_0-9]+$' | sort -u); do
    grep -qx "$call" "$scratch/allowed" && ! grep -qx "$call" "$scratch/denied" ||
      fail "$label: the run calls $call, which the service's filter refuses"
  done
}
