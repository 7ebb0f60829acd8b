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
    --cpack) cpack=$2 ;;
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
# puts the program of that build tree where the configuration expects its
# own. Installing and packaging never build, so they take exactly that
# program.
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
