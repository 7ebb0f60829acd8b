#!/usr/bin/env bash
# Times boardbook2html on synthetic mailboxes against the floor
# "cat list.bcm > copy" over the same bytes, and measures its peak memory.
#
#   1. one board with a 1,000,000-line list: time against cat, side by side;
#   2. the same board with a 10-line list: peak memory against case 1;
#   3. 500 and 5,000 boards of 20 lines in one INFOPATH directory: time
#      against each other;
#   4. re-runs over the pages of case 1 and of the 5,000 boards, against cat
#      over the same lists;
#   5. a re-run over 100 boards of one line whose directories hold 20,000
#      message files each, with the lists spelled LIST.BCM: peak memory;
#   6. 50 boards of 20 lines under an INFOPATH of 1,000 ".." components
#      (up to the root and down again) against the plain INFOPATH;
#   7. with strace installed, the system calls per board entry of a re-run
#      over the 5,000 boards.
#
# Every figure is the median of BENCH_RUNS runs (default 7, at least 5); peak
# memory is the largest resident size of any run. The converter's standard
# input is /dev/zero, which never ends and never holds an Escape.
# BENCH_PROGRAM=FILE times that converter instead of the one built (for the
# figures of another version); the helpers still come from BUILD_DIR.
set -euo pipefail

usage="usage: bench/run.sh [BUILD_DIR]  (configures BUILD_DIR, default build-bench, as a Release build without tests; BENCH_RUNS=N runs per case, default 7)"
echo "$usage"
case "${1:-}" in
  -h | --help) exit 0 ;;
esac

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
runs=${BENCH_RUNS:-7}
if ! [[ "$runs" =~ ^[0-9]+$ ]] || ((runs < 5)); then
  echo "BENCH_RUNS must be a number of at least 5" >&2
  exit 2
fi

echo "building $build (Release) ..."
configure=(cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release
           -DBOARDBOOK_BENCHMARKS=ON -DBOARDBOOK_TESTS=OFF)
[[ -f "$build/CMakeCache.txt" ]] || configure+=(-G Ninja)
"${configure[@]}" >/dev/null
cmake --build "$build" --target boardbook2html bench_make_mailbox \
  bench_run_once >/dev/null
build=$(cd "$build" && pwd)
program=${BENCH_PROGRAM:-$build/boardbook2html}
make_mailbox=$build/bench/bench_make_mailbox
run_once=$build/bench/bench_run_once

work=$(mktemp -d "${TMPDIR:-/tmp}/boardbook-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

echo "writing the mailboxes in $work ..."
"$make_mailbox" "$work/big" 1 1000000
"$make_mailbox" "$work/small" 1 10
"$make_mailbox" "$work/b500" 500 20
"$make_mailbox" "$work/b5000" 5000 20
"$make_mailbox" "$work/dirs" 100 1 20000
"$make_mailbox" "$work/plain" 50 20
"$make_mailbox" "$work/dots" 50 20
# Up from the mailbox to the root, then down to the same INFO directory.
dots_infopath="$(printf '..\\%.0s' $(seq 1000))${work#/}/dots/INFO"
printf 'INFOPATH %s\r\nBOXADDRESS DB0BEN\r\nBOXHEADER BENCH BOX\r\n' \
  "$dots_infopath" >"$work/dots/init.bcm"

# convert_in DIR, cat_in DIR: one run of the converter or of the floor in DIR;
# each prints "<seconds> <peak KiB> <user s> <system s>". Every run starts
# from the same state, outside the time: the pages or the copy of the run
# before are deleted and the file system is flushed. Otherwise a run may wait
# for the disk to write out or free what the run before wrote, which would
# be noise in either figure.
fresh() {
  find "$1" \( -name list.htm -o -name copy \) -delete
  sync -f "$1"
}
convert_in() {
  fresh "$1"
  (cd "$1" && "$run_once" /dev/zero console.txt "$program")
}
cat_in() {
  fresh "$1"
  (cd "$1" && "$run_once" /dev/null copy cat INFO/ALL/list.bcm)
}
# reconvert_in DIR, cat_lists_in DIR: the same over the pages and the copy
# that the run before left, and cat over every list of DIR.
reconvert_in() {
  sync -f "$1"
  (cd "$1" && "$run_once" /dev/zero console.txt "$program")
}
cat_lists_in() {
  sync -f "$1"
  (cd "$1" && "$run_once" /dev/null copy cat INFO/*/[lL][iI][sS][tT].[bB][cC][mM])
}

# check DIR PAGES LINES: the run in DIR ended with "ok" and wrote PAGES board
# pages, the first of them with LINES message lines.
check() {
  local dir=$1 pages=$2 lines=$3
  if ! tr -d '\r' <"$dir/console.txt" | tail -n 3 | grep -qx ok; then
    echo "the run in $dir did not end with ok:" >&2
    tail -n 5 "$dir/console.txt" >&2
    exit 1
  fi
  local found
  found=$(find "$dir/INFO" -name list.htm | wc -l)
  local first
  first=$(find "$dir/INFO" -name list.htm | sort | sed -n 1p)
  local written=$(($(grep -c '<BR>' "$first")))
  if ((found != pages || written != lines)); then
    echo "the run in $dir wrote $found pages and $written lines in $first;" \
         "expected $pages and $lines" >&2
    exit 1
  fi
}

echo "warming up (one run of each case, not counted) ..."
convert_in "$work/big" >/dev/null && check "$work/big" 1 1000000
cat_in "$work/big" >/dev/null
cmp "$work/big/copy" "$work/big/INFO/ALL/list.bcm"
convert_in "$work/small" >/dev/null && check "$work/small" 1 10
convert_in "$work/b500" >/dev/null && check "$work/b500" 500 20
convert_in "$work/b5000" >/dev/null && check "$work/b5000" 5000 20
convert_in "$work/dirs" >/dev/null && check "$work/dirs" 100 1
convert_in "$work/plain" >/dev/null && check "$work/plain" 50 20
convert_in "$work/dots" >/dev/null && check "$work/dots" 50 20

# Each case's runs come in pairs side by side; the order within a pair
# alternates, so that neither side always runs right after the other one.
# pair I RUN_A DIR_A RUN_B DIR_B: RUN_A in DIR_A and RUN_B in DIR_B, RUN_A
# first when I is even; leaves their outputs in first and second.
pair() {
  if (($1 % 2 == 0)); then
    first=$("$2" "$3")
    second=$("$4" "$5")
  else
    second=$("$4" "$5")
    first=$("$2" "$3")
  fi
}
declare -a big_time big_kib cat_time small_kib b500_time b5000_time
echo "timing $runs runs of each case, side by side ..."
for ((i = 0; i < runs; i++)); do
  pair "$i" convert_in "$work/big" cat_in "$work/big"
  read -r t k _ <<<"$first"
  read -r c _ <<<"$second"
  big_time+=("$t") big_kib+=("$k") cat_time+=("$c")
  small=$(convert_in "$work/small")
  read -r _ k _ <<<"$small"
  small_kib+=("$k")
done
for ((i = 0; i < runs; i++)); do
  pair "$i" convert_in "$work/b500" convert_in "$work/b5000"
  read -r t _ <<<"$first"
  read -r u _ <<<"$second"
  b500_time+=("$t") b5000_time+=("$u")
done
declare -a rebig_time recat_time re5000_time recat5000_time dirs_kib
declare -a plain_time dots_time
for ((i = 0; i < runs; i++)); do
  convert_in "$work/big" >/dev/null
  cat_in "$work/big" >/dev/null
  pair "$i" reconvert_in "$work/big" cat_lists_in "$work/big"
  read -r t _ <<<"$first"
  read -r c _ <<<"$second"
  rebig_time+=("$t") recat_time+=("$c")
  pair "$i" reconvert_in "$work/b5000" cat_lists_in "$work/b5000"
  read -r t _ <<<"$first"
  read -r c _ <<<"$second"
  re5000_time+=("$t") recat5000_time+=("$c")
  dirs=$(reconvert_in "$work/dirs")
  read -r _ k _ <<<"$dirs"
  dirs_kib+=("$k")
  pair "$i" convert_in "$work/plain" convert_in "$work/dots"
  read -r t _ <<<"$first"
  read -r u _ <<<"$second"
  plain_time+=("$t") dots_time+=("$u")
done
check "$work/dirs" 100 1
check "$work/dots" 50 20

# The system calls of a re-run over the 5,000 boards' pages.
calls=""
if command -v strace >/dev/null; then
  (cd "$work/b5000" &&
    strace -c -f -o "$work/strace.txt" "$program" </dev/zero >/dev/null)
  calls=$(awk '/ total$/ { print $4 }' "$work/strace.txt")
fi

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { printf '%s\n' "$@" | sort -n | tail -n 1; }
row() { printf '  %-34s median %9.4f s   runs:' "$1" "$2"; shift 2
        printf ' %.4f' "$@"; echo; }

big_median=$(median "${big_time[@]}")
cat_median=$(median "${cat_time[@]}")
b500_median=$(median "${b500_time[@]}")
b5000_median=$(median "${b5000_time[@]}")
big_peak=$(largest "${big_kib[@]}")
rebig_median=$(median "${rebig_time[@]}")
recat_median=$(median "${recat_time[@]}")
re5000_median=$(median "${re5000_time[@]}")
recat5000_median=$(median "${recat5000_time[@]}")
dirs_peak=$(largest "${dirs_kib[@]}")
plain_median=$(median "${plain_time[@]}")
dots_median=$(median "${dots_time[@]}")
small_peak=$(largest "${small_kib[@]}")
list_bytes=$(stat -c %s "$work/big/INFO/ALL/list.bcm")

echo
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | sed -n 1p)
echo "machine: $(nproc) processors${cpu:+ ($cpu)}, $(uname -sr)"
echo "1,000,000-line list ($list_bytes bytes):"
row "boardbook2html" "$big_median" "${big_time[@]}"
row "cat list.bcm > copy" "$cat_median" "${cat_time[@]}"
echo "boards of 20 lines in one INFOPATH directory:"
row "boardbook2html, 500 boards" "$b500_median" "${b500_time[@]}"
row "boardbook2html, 5,000 boards" "$b5000_median" "${b5000_time[@]}"
echo "peak memory: 1,000,000 lines $big_peak KiB, 10 lines $small_peak KiB"
echo "re-runs over existing pages:"
row "boardbook2html, 1,000,000 lines" "$rebig_median" "${rebig_time[@]}"
row "cat list.bcm > copy" "$recat_median" "${recat_time[@]}"
row "boardbook2html, 5,000 boards" "$re5000_median" "${re5000_time[@]}"
row "cat of the 5,000 lists > copy" "$recat5000_median" "${recat5000_time[@]}"
echo "peak memory: 100 boards of 20,000 files each (LIST.BCM) $dirs_peak KiB"
echo "50 boards of 20 lines:"
row "INFOPATH INFO" "$plain_median" "${plain_time[@]}"
row "INFOPATH of 1,000 \"..\" and back" "$dots_median" "${dots_time[@]}"
if [[ -n "$calls" ]]; then
  echo "system calls of a re-run over 5,000 boards: $calls"
fi
echo

verdict() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "MISSED"; fi; }
time_ratio=$(awk "BEGIN { printf \"%.2f\", $big_median / $cat_median }")
memory_diff=$((big_peak - small_peak))
board_ratio=$(awk "BEGIN { printf \"%.2f\", $b5000_median / $b500_median }")
echo "figures:"
printf '  1,000,000-line time against cat:        %6s x    (target at most 2.5: %s)\n' \
  "$time_ratio" "$(verdict "$time_ratio <= 2.5")"
printf '  peak memory, 1,000,000 minus 10 lines: %6s KiB  (target within 1024 KiB: %s)\n' \
  "$memory_diff" "$(verdict "$memory_diff <= 1024 && $memory_diff >= -1024")"
printf '  5,000 boards against 500 boards:        %6s x    (target at most 11: %s)\n' \
  "$board_ratio" "$(verdict "$board_ratio <= 11")"
rebig_ratio=$(awk "BEGIN { printf \"%.2f\", $rebig_median / $recat_median }")
re5000_ratio=$(awk "BEGIN { printf \"%.2f\", $re5000_median / $recat5000_median }")
dots_ratio=$(awk "BEGIN { printf \"%.2f\", $dots_median / $plain_median }")
printf '  re-run, 1,000,000 lines against cat:    %6s x\n' "$rebig_ratio"
printf '  re-run, 5,000 boards against cat:       %6s x\n' "$re5000_ratio"
printf '  peak memory, 100 large directories:    %6s KiB\n' "$dirs_peak"
printf '  1,000 ".." in INFOPATH against none:    %6s x\n' "$dots_ratio"
if [[ -n "$calls" ]]; then
  printf '  system calls per board entry:           %6s     (target at most 15: %s)\n' \
    "$(awk "BEGIN { printf \"%.1f\", $calls / 5000 }")" \
    "$(verdict "$calls / 5000 <= 15")"
fi
