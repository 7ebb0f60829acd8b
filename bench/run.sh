#!/usr/bin/env bash
# Times boardbook2html on synthetic mailboxes against the floor
# "cat list.bcm > copy" over the same bytes, and measures its peak memory.
# Each case is one function below (case_...), called in turn at the end:
#
#   list_size:    one board with a 1,000,000-line list, first run against
#                 cat; peak memory against the same board with 10 lines;
#   board_count:  first runs over 500 and 5,000 boards of 20 lines in one
#                 INFOPATH directory, against each other;
#   rerun_list:   re-runs over the 1,000,000-line board's page, unchanged and
#                 with only the list's last line changed, against its first
#                 run and against cat copying the list over an existing copy;
#   rerun_boards: re-runs over the 5,000 boards' pages, unchanged and with
#                 one board in ten changed (its first line), against their
#                 first run and against cat over all their lists;
#   baseline:     with BENCH_BASELINE=FILE, first runs and re-runs over
#                 the 5,000 boards and over the 1,000,000-line board (its
#                 last line changed) by this converter and by FILE, side by
#                 side;
#   large_dirs:   a re-run over 100 boards of one line whose directories hold
#                 20,000 message files each, with the lists spelled LIST.BCM:
#                 peak memory;
#   dots:         50 boards of 20 lines under an INFOPATH of 1,000 ".."
#                 components (up to the root and down again) against the
#                 plain INFOPATH;
#   tree_shape:   first runs over 500, 5,000 and 50,000 index entries, every
#                 second board with three sub-boards, the directories spelled
#                 in lower case on disk: time per entry;
#   system_calls: with strace installed, the system calls per board entry of
#                 a re-run over the 5,000 boards.
#   code_page:    one board with a 1,000,000-line list whose subjects hold a
#                 tenth of its bytes above 127 (the letters a, e, i, n, r, s
#                 of case list_size's lists turned into bytes of code page
#                 437), first runs with CODEPAGE 437 against first runs
#                 without a code page, side by side.
#   feeds:        first runs with FEED 30 (TIMEZONE Europe/Berlin) against
#                 first runs without feeds, side by side: over the 5,000
#                 boards, over the 1,000,000-line board, and over that
#                 board's list sorted into the order of its dates, whose
#                 every line is newer than all before it; and re-runs over
#                 the 5,000 boards' unchanged pages and feeds against
#                 re-runs over their pages alone.
#
# BENCH_CASES="NAME ..." runs only the cases named (without "case_").
# Every figure is the median of BENCH_RUNS runs (default 7, at least 5); the
# 50,000 entries get BENCH_LARGE_RUNS runs (default 3), and a single one when
# the first takes more than a minute (as with a converter whose lookups grow
# with the square of the entries). Peak memory is the largest resident size
# of any run. The converter's standard input is /dev/zero, which never ends
# and never holds an Escape. BENCH_PROGRAM=FILE times that converter instead
# of the one built (for the figures of another version, which then come from
# this same script); the helpers still come from BUILD_DIR.
set -euo pipefail

usage="usage: bench/run.sh [BUILD_DIR]  (configures BUILD_DIR, default build-bench, as a Release build without tests; BENCH_RUNS=N runs per case, default 7; BENCH_LARGE_RUNS=N runs over 50,000 entries, default 3; BENCH_PROGRAM=FILE the converter timed; BENCH_BASELINE=FILE a converter to compare first runs and re-runs with; BENCH_CASES="NAME..." only these cases)"
echo "$usage"
case "${1:-}" in
  -h | --help) exit 0 ;;
esac

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
runs=${BENCH_RUNS:-7}
large_runs=${BENCH_LARGE_RUNS:-3}
if ! [[ "$runs" =~ ^[0-9]+$ ]] || ((runs < 5)); then
  echo "BENCH_RUNS must be a number of at least 5" >&2
  exit 2
fi
if ! [[ "$large_runs" =~ ^[0-9]+$ ]] || ((large_runs < 1)); then
  echo "BENCH_LARGE_RUNS must be a number of at least 1" >&2
  exit 2
fi
all_cases="list_size board_count rerun_list rerun_boards baseline large_dirs
  dots tree_shape system_calls code_page feeds"
cases=${BENCH_CASES:-$all_cases}
for name in $cases; do
  if ! [[ " $(echo $all_cases) " == *" $name "* ]]; then
    echo "BENCH_CASES: no case $name (the cases: $(echo $all_cases))" >&2
    exit 2
  fi
done
baseline=${BENCH_BASELINE:-}
if [[ -n "$baseline" && ! -x "$baseline" ]]; then
  echo "BENCH_BASELINE: $baseline is no program" >&2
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

# One run of the converter or of the floor in DIR; each prints "<seconds>
# <peak KiB> <user s> <system s>". Every run starts from the state it
# names, prepared outside the time, and after the file system is flushed:
# otherwise a run may wait for the disk to write out or free what the run
# before wrote, which would be noise in either figure.
#
# convert_in DIR [PROGRAM]: a first run, with no page there.
convert_in() {
  find "$1" \( -name list.htm -o -name bulletin.htm \) -delete
  sync -f "$1"
  (cd "$1" && "$run_once" /dev/zero console.txt "${2:-$program}")
}
# reconvert_in DIR [PROGRAM]: a re-run over the pages that the run before
# left.
reconvert_in() {
  sync -f "$1"
  (cd "$1" && "$run_once" /dev/zero console.txt "${2:-$program}")
}
# cat_in DIR: cat copies the board ALL's list to a new file.
cat_in() {
  rm -f "$1/copy"
  sync -f "$1"
  (cd "$1" && "$run_once" /dev/null copy cat INFO/ALL/list.bcm)
}
# recat_in DIR: cat copies every list of DIR over the copy the run before
# left (bench_run_once empties it, as "> copy" does).
recat_in() {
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
  local found first written
  found=$(find "$dir/INFO" -name list.htm | wc -l)
  first=$(find "$dir/INFO" -name list.htm | sort | sed -n 1p)
  written=$(($(grep -c '<BR>' "$first")))
  if ((found != pages || written != lines)); then
    echo "the run in $dir wrote $found pages and $written lines in $first;" \
         "expected $pages and $lines" >&2
    exit 1
  fi
}

# measure I SERIES:COMMAND...: runs each COMMAND (a function without
# arguments) once and appends its figures to the series named SERIES
# (SERIES_time, SERIES_kib). The runs of one call are side by side; their
# order turns with I, so that no command always runs right after the same
# other one.
measure() {
  local i=$1
  shift
  local count=$# k item output seconds kib
  local -a items=("$@")
  for ((k = 0; k < count; k++)); do
    item=${items[(i + k) % count]}
    output=$("${item#*:}")
    read -r seconds kib _ <<<"$output"
    local -n times="${item%%:*}_time" kibs="${item%%:*}_kib"
    times+=("$seconds")
    kibs+=("$kib")
    unset -n times kibs
  done
}
# series NAME...: declares the series NAME (empty).
series() {
  local name
  for name in "$@"; do
    declare -g -a "${name}_time=()" "${name}_kib=()"
  done
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { printf '%s\n' "$@" | sort -n | tail -n 1; }
# median_of SERIES, peak_of SERIES: the median time and the peak memory.
median_of() { local -n times="$1_time"; median "${times[@]}"; }
peak_of() { local -n kibs="$1_kib"; largest "${kibs[@]}"; }
# row LABEL SERIES: the series' median time and each run's.
row() {
  local -n times="$2_time"
  printf '  %-40s median %9.4f s   runs:' "$1" "$(median "${times[@]}")"
  printf ' %.4f' "${times[@]}"
  echo
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

# The verdicts, printed together at the end.
declare -a verdicts=()
# verdict LABEL VALUE UNIT CONDITION TARGET: one line "LABEL VALUE UNIT
# (target TARGET: met|MISSED)", met when the awk CONDITION holds.
verdict() {
  local outcome=MISSED
  if awk "BEGIN { exit !($4) }"; then outcome=met; fi
  verdicts+=("$(printf '  %-50s %8s %-4s (target %s: %s)' "$1" "$2" "$3" "$5" \
    "$outcome")")
}
# note LABEL VALUE UNIT: a figure without a target.
note() {
  verdicts+=("$(printf '  %-50s %8s %s' "$1" "$2" "$3")")
}

case_list_size() {
  "$make_mailbox" "$work/big" 1 1000000
  "$make_mailbox" "$work/small" 1 10
  convert_in "$work/big" >/dev/null
  check "$work/big" 1 1000000
  cat_in "$work/big" >/dev/null
  cmp "$work/big/copy" "$work/big/INFO/ALL/list.bcm"
  convert_in "$work/small" >/dev/null
  check "$work/small" 1 10
  big_first() { convert_in "$work/big"; }
  big_cat() { cat_in "$work/big"; }
  small_first() { convert_in "$work/small"; }
  series big_first big_cat small_first
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" big_first:big_first big_cat:big_cat
    measure "$i" small_first:small_first
  done
  local bytes
  bytes=$(stat -c %s "$work/big/INFO/ALL/list.bcm")
  echo "1,000,000-line list ($bytes bytes), first run:"
  row "boardbook2html" big_first
  row "cat list.bcm > copy" big_cat
  local big_peak small_peak
  big_peak=$(peak_of big_first)
  small_peak=$(peak_of small_first)
  echo "peak memory: 1,000,000 lines $big_peak KiB, 10 lines $small_peak KiB"
  local time_ratio memory_diff
  time_ratio=$(ratio "$(median_of big_first)" "$(median_of big_cat)")
  memory_diff=$((big_peak - small_peak))
  verdict "1,000,000-line first run against cat:" "$time_ratio" x \
    "$time_ratio <= 2.5" "at most 2.5"
  verdict "peak memory, 1,000,000 minus 10 lines:" "$memory_diff" KiB \
    "$memory_diff <= 1024 && $memory_diff >= -1024" "within 1024 KiB"
}

case_board_count() {
  "$make_mailbox" "$work/b500" 500 20
  [[ -d "$work/b5000" ]] || "$make_mailbox" "$work/b5000" 5000 20
  convert_in "$work/b500" >/dev/null
  check "$work/b500" 500 20
  convert_in "$work/b5000" >/dev/null
  check "$work/b5000" 5000 20
  b500_first() { convert_in "$work/b500"; }
  b5000_first() { convert_in "$work/b5000"; }
  series b500_first b5000_first
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" b500_first:b500_first b5000_first:b5000_first
  done
  echo "boards of 20 lines in one INFOPATH directory, first run:"
  row "boardbook2html, 500 boards" b500_first
  row "boardbook2html, 5,000 boards" b5000_first
  local board_ratio
  board_ratio=$(ratio "$(median_of b5000_first)" "$(median_of b500_first)")
  verdict "5,000 boards against 500 boards:" "$board_ratio" x \
    "$board_ratio <= 11" "at most 11"
}

case_rerun_list() {
  [[ -d "$work/big" ]] || "$make_mailbox" "$work/big" 1 1000000
  local list=$work/big/INFO/ALL/list.bcm
  reconvert_in "$work/big" >/dev/null
  check "$work/big" 1 1000000
  recat_in "$work/big" >/dev/null
  cmp "$work/big/copy" "$list"
  rerun_first() { convert_in "$work/big"; }
  rerun_same() { reconvert_in "$work/big"; }
  # The list's last line changes (back and forth) before the run.
  rerun_last() {
    "$make_mailbox" --flip last "$work/big/INFO/ALL/list.bcm"
    reconvert_in "$work/big"
  }
  rerun_cat() { recat_in "$work/big"; }
  series rerun_first rerun_same rerun_last rerun_cat
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" rerun_first:rerun_first rerun_same:rerun_same \
      rerun_last:rerun_last rerun_cat:rerun_cat
  done
  # The last runs left the list as it was or with its last line changed;
  # either way the page must hold every line.
  reconvert_in "$work/big" >/dev/null
  check "$work/big" 1 1000000
  echo "1,000,000-line list, re-runs over its page:"
  row "first run (no page there)" rerun_first
  row "re-run, list unchanged" rerun_same
  row "re-run, last line of the list changed" rerun_last
  row "cat list.bcm > existing copy" rerun_cat
  local same last first cat
  first=$(median_of rerun_first)
  same=$(median_of rerun_same)
  last=$(median_of rerun_last)
  cat=$(median_of rerun_cat)
  local against_cat
  against_cat=$(ratio "$same" "$cat")
  verdict "re-run, 1,000,000 unchanged lines against cat:" "$against_cat" x \
    "$against_cat <= 1" "at most 1"
  note "re-run, 1,000,000 unchanged lines against first:" "$(ratio "$same" "$first")" x
  local against_first
  against_first=$(ratio "$last" "$first")
  verdict "re-run, last line changed against first run:" "$against_first" x \
    "$against_first <= 1.5" "at most 1.5"
}

case_rerun_boards() {
  [[ -d "$work/b5000" ]] || "$make_mailbox" "$work/b5000" 5000 20
  reconvert_in "$work/b5000" >/dev/null
  check "$work/b5000" 5000 20
  boards_first() { convert_in "$work/b5000"; }
  boards_same() { reconvert_in "$work/b5000"; }
  # The first line of boards B00001, B00011, ... changes before the run.
  boards_tenth() {
    "$make_mailbox" --flip first "$work"/b5000/INFO/B????1/list.bcm
    reconvert_in "$work/b5000"
  }
  boards_cat() { recat_in "$work/b5000"; }
  series boards_first boards_same boards_tenth boards_cat
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" boards_first:boards_first boards_same:boards_same \
      boards_tenth:boards_tenth boards_cat:boards_cat
  done
  check "$work/b5000" 5000 20
  echo "5,000 boards of 20 lines, re-runs over their pages:"
  row "first run (no page there)" boards_first
  row "re-run, every list unchanged" boards_same
  row "re-run, one list in ten changed" boards_tenth
  row "cat of the 5,000 lists > existing copy" boards_cat
  local first same tenth
  first=$(median_of boards_first)
  same=$(median_of boards_same)
  tenth=$(median_of boards_tenth)
  local against_first
  against_first=$(ratio "$same" "$first")
  verdict "re-run, 5,000 unchanged boards against first:" "$against_first" x \
    "$against_first <= 0.5" "at most 0.5"
  note "re-run, 5,000 boards against cat:" "$(ratio "$same" "$(median_of boards_cat)")" x
  note "re-run, one board in ten changed against first:" "$(ratio "$tenth" "$first")" x
}

case_baseline() {
  if [[ -z "$baseline" ]]; then
    note "first runs and re-runs against a baseline:" "-" \
      "(set BENCH_BASELINE=FILE; target at most 1.03)"
    return
  fi
  [[ -d "$work/b5000" ]] || "$make_mailbox" "$work/b5000" 5000 20
  [[ -d "$work/big" ]] || "$make_mailbox" "$work/big" 1 1000000
  convert_in "$work/b5000" "$baseline" >/dev/null
  check "$work/b5000" 5000 20
  # Each pair starts from the same state: a first run has no page there, a
  # re-run finds the pages of the run before (the same bytes from either
  # converter), and a run after a changed last line finds the page of the
  # list before the change.
  boards_this() { convert_in "$work/b5000"; }
  boards_that() { convert_in "$work/b5000" "$baseline"; }
  boards_again_this() { reconvert_in "$work/b5000"; }
  boards_again_that() { reconvert_in "$work/b5000" "$baseline"; }
  big_this() { convert_in "$work/big"; }
  big_that() { convert_in "$work/big" "$baseline"; }
  big_last_this() {
    "$make_mailbox" --flip last "$work/big/INFO/ALL/list.bcm"
    reconvert_in "$work/big"
  }
  big_last_that() {
    "$make_mailbox" --flip last "$work/big/INFO/ALL/list.bcm"
    reconvert_in "$work/big" "$baseline"
  }
  series boards_this boards_that boards_again_this boards_again_that \
    big_this big_that big_last_this big_last_that
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" boards_this:boards_this boards_that:boards_that
    measure "$i" boards_again_this:boards_again_this \
      boards_again_that:boards_again_that
    measure "$i" big_this:big_this big_that:big_that
    measure "$i" big_last_this:big_last_this big_last_that:big_last_that
  done
  check "$work/b5000" 5000 20
  reconvert_in "$work/big" >/dev/null
  check "$work/big" 1 1000000
  echo "against $baseline, side by side:"
  row "5,000 boards, first run" boards_this
  row "  baseline" boards_that
  row "5,000 boards, re-run, unchanged" boards_again_this
  row "  baseline" boards_again_that
  row "1,000,000 lines, first run" big_this
  row "  baseline" big_that
  row "1,000,000 lines, re-run, last line changed" big_last_this
  row "  baseline" big_last_that
  local pair against
  for pair in "first run, 5,000 boards:boards" \
              "re-run, 5,000 unchanged boards:boards_again" \
              "first run, 1,000,000 lines:big" \
              "re-run, 1,000,000 lines, last changed:big_last"; do
    against=$(ratio "$(median_of "${pair#*:}_this")" \
                    "$(median_of "${pair#*:}_that")")
    verdict "${pair%%:*} against the baseline" "$against" x \
      "$against <= 1.03" "at most 1.03"
  done
}

case_large_dirs() {
  "$make_mailbox" "$work/dirs" 100 1 20000
  convert_in "$work/dirs" >/dev/null
  check "$work/dirs" 100 1
  dirs_rerun() { reconvert_in "$work/dirs"; }
  series dirs_rerun
  local i
  for ((i = 0; i < runs; i++)); do measure "$i" dirs_rerun:dirs_rerun; done
  check "$work/dirs" 100 1
  echo "100 boards of 20,000 files each (LIST.BCM), re-run:"
  row "boardbook2html" dirs_rerun
  echo "peak memory: $(peak_of dirs_rerun) KiB"
  note "peak memory, 100 large directories:" "$(peak_of dirs_rerun)" KiB
}

case_dots() {
  "$make_mailbox" "$work/plain" 50 20
  "$make_mailbox" "$work/dots" 50 20
  # Up from the mailbox to the root, then down to the same INFO directory.
  local infopath
  infopath="$(printf '..\\%.0s' $(seq 1000))${work#/}/dots/INFO"
  printf 'INFOPATH %s\r\nBOXADDRESS DB0BEN\r\nBOXHEADER BENCH BOX\r\n' \
    "$infopath" >"$work/dots/init.bcm"
  convert_in "$work/plain" >/dev/null
  check "$work/plain" 50 20
  convert_in "$work/dots" >/dev/null
  check "$work/dots" 50 20
  dots_plain() { convert_in "$work/plain"; }
  dots_long() { convert_in "$work/dots"; }
  series dots_plain dots_long
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" dots_plain:dots_plain dots_long:dots_long
  done
  check "$work/dots" 50 20
  echo "50 boards of 20 lines, first run:"
  row "INFOPATH INFO" dots_plain
  row "INFOPATH of 1,000 \"..\" and back" dots_long
  note "1,000 \"..\" in INFOPATH against none:" \
    "$(ratio "$(median_of dots_long)" "$(median_of dots_plain)")" x
}

case_tree_shape() {
  # Every second board has three sub-boards: 2.5 entries a board.
  local entries
  for entries in 500 5000 50000; do
    "$make_mailbox" --sub-boards 3 --lower-case "$work/tree$entries" \
      $((entries * 2 / 5)) 2
  done
  convert_in "$work/tree500" >/dev/null
  check "$work/tree500" 500 2
  convert_in "$work/tree5000" >/dev/null
  check "$work/tree5000" 5000 2
  tree500() { convert_in "$work/tree500"; }
  tree5000() { convert_in "$work/tree5000"; }
  tree50000() { convert_in "$work/tree50000"; }
  series tree500 tree5000 tree50000
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" tree500:tree500 tree5000:tree5000
  done
  for ((i = 0; i < large_runs; i++)); do
    measure 0 tree50000:tree50000
    if ((i == 0)) && awk "BEGIN { exit !(${tree50000_time[0]} > 60) }"; then
      break
    fi
  done
  check "$work/tree50000" 50000 2
  echo "index entries, every second board with 3 sub-boards, directories in" \
       "lower case, first run:"
  row "500 entries" tree500
  row "5,000 entries" tree5000
  local counted="${#tree50000_time[@]} runs"
  [[ "$counted" != "1 runs" ]] || counted="1 run"
  row "50,000 entries ($counted)" tree50000
  echo "  peak memory, 50,000 entries: $(peak_of tree50000) KiB"
  local t500 t5000 t50000
  t500=$(median_of tree500)
  t5000=$(median_of tree5000)
  t50000=$(median_of tree50000)
  echo "  time per entry: 500: $(ratio "$t500 * 1e6" 500) µs," \
       "5,000: $(ratio "$t5000 * 1e6" 5000) µs," \
       "50,000: $(ratio "$t50000 * 1e6" 50000) µs"
  local small large
  small=$(ratio "$t5000" "$t500")
  large=$(ratio "$t50000" "$t5000")
  verdict "entries with sub-boards, 5,000 against 500:" "$small" x \
    "$small <= 12" "at most 12"
  verdict "entries with sub-boards, 50,000 against 5,000:" "$large" x \
    "$large <= 12" "at most 12"
  rm -rf "$work/tree50000"
}

case_system_calls() {
  command -v strace >/dev/null || return 0
  [[ -d "$work/b5000" ]] || "$make_mailbox" "$work/b5000" 5000 20
  reconvert_in "$work/b5000" >/dev/null
  (cd "$work/b5000" &&
    strace -c -f -o "$work/strace.txt" "$program" </dev/zero >/dev/null)
  local calls
  calls=$(awk '/ total$/ { print $4 }' "$work/strace.txt")
  echo "system calls of a re-run over 5,000 boards: $calls"
  local each
  each=$(awk "BEGIN { printf \"%.1f\", $calls / 5000 }")
  verdict "system calls per board entry, re-run:" "$each" "" \
    "$each <= 15" "at most 15"
}

case_code_page() {
  local dir=$work/high
  "$make_mailbox" "$dir" 1 1000000
  tr 'aeinrs' '\201\204\224\341\304\232' <"$dir/INFO/ALL/list.bcm" \
    >"$dir/list" && mv "$dir/list" "$dir/INFO/ALL/list.bcm"
  printf 'CODEPAGE 437\n' >"$work/code_page.conf"
  printf '# no code page\n' >"$work/plain.conf"
  code_page_first() {
    find "$dir" -name list.htm -delete
    sync -f "$dir"
    (cd "$dir" && "$run_once" /dev/zero console.txt "$program" \
      --config "$work/$1.conf")
  }
  if ! code_page_first code_page >/dev/null 2>&1 ||
    ! tr -d '\r' <"$dir/console.txt" | tail -n 3 | grep -qx ok; then
    note "code page: the converter has no CODEPAGE" "-" ""
    return 0
  fi
  check "$dir" 1 1000000
  with_code_page() { code_page_first code_page; }
  without_code_page() { code_page_first plain; }
  series with_code_page without_code_page
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" with_code_page:with_code_page \
      without_code_page:without_code_page
  done
  local high bytes
  bytes=$(stat -c %s "$dir/INFO/ALL/list.bcm")
  high=$(LC_ALL=C tr -cd '\200-\377' <"$dir/INFO/ALL/list.bcm" | wc -c)
  echo "1,000,000-line list, $high of its $bytes bytes above 127, first run:"
  row "CODEPAGE 437" with_code_page
  row "no code page" without_code_page
  local cost
  cost=$(ratio "$(median_of with_code_page)" "$(median_of without_code_page)")
  verdict "code page 437 against none, 10 % high bytes:" "$cost" x \
    "$cost <= 1.3" "at most 1.3"
  rm -rf "$dir"
}

case_feeds() {
  [[ -d "$work/b5000" ]] || "$make_mailbox" "$work/b5000" 5000 20
  [[ -d "$work/big" ]] || "$make_mailbox" "$work/big" 1 1000000
  local sorted=$work/sorted
  "$make_mailbox" "$sorted" 1 1000000
  # The codes' characters sort as their dates and times do.
  LC_ALL=C sort "$sorted/INFO/ALL/list.bcm" >"$sorted/list" &&
    mv "$sorted/list" "$sorted/INFO/ALL/list.bcm"
  printf 'FEED 30\nBASEURL http://bench.example/boards/\nTIMEZONE Europe/Berlin\n' \
    >"$work/feeds.conf"
  printf '# no feeds\n' >"$work/no_feeds.conf"
  # feeds_first DIR CONFIG: a first run, with no page and no feed there.
  feeds_first() {
    find "$1" \( -name list.htm -o -name bulletin.htm -o -name list.atom \
      -o -name bulletin.atom \) -delete
    sync -f "$1"
    (cd "$1" && "$run_once" /dev/zero console.txt "$program" \
      --config "$work/$2.conf")
  }
  if ! feeds_first "$work/big" feeds >/dev/null 2>&1 ||
    [[ ! -f "$work/big/INFO/ALL/list.atom" ]]; then
    note "feeds: the converter writes no feeds" "-" ""
    return 0
  fi
  check "$work/big" 1 1000000
  feeds_first "$work/b5000" feeds >/dev/null 2>&1
  check "$work/b5000" 5000 20
  local feeds
  feeds=$(find "$work/b5000/INFO" -name list.atom | wc -l)
  if ((feeds != 5000)); then
    echo "the run in $work/b5000 wrote $feeds feeds, not 5000" >&2
    exit 1
  fi
  # Re-runs: over a copy that keeps its feeds, and over the boards alone.
  rm -rf "$work/b5000feeds"
  cp -a "$work/b5000" "$work/b5000feeds"
  feeds_again() {
    sync -f "$1"
    (cd "$1" && "$run_once" /dev/zero console.txt "$program" \
      --config "$work/$2.conf")
  }
  feeds_again "$work/b5000feeds" feeds >/dev/null 2>&1
  boards_feeds() { feeds_first "$work/b5000" feeds 2>/dev/null; }
  rerun_feeds() { feeds_again "$work/b5000feeds" feeds 2>/dev/null; }
  rerun_plain() { feeds_again "$work/b5000" no_feeds; }
  boards_plain() { feeds_first "$work/b5000" no_feeds; }
  big_feeds() { feeds_first "$work/big" feeds 2>/dev/null; }
  big_plain() { feeds_first "$work/big" no_feeds; }
  sorted_feeds() { feeds_first "$sorted" feeds 2>/dev/null; }
  sorted_plain() { feeds_first "$sorted" no_feeds; }
  series boards_feeds boards_plain big_feeds big_plain sorted_feeds \
    sorted_plain rerun_feeds rerun_plain
  local i
  for ((i = 0; i < runs; i++)); do
    measure "$i" boards_feeds:boards_feeds boards_plain:boards_plain
    measure "$i" big_feeds:big_feeds big_plain:big_plain
    measure "$i" sorted_feeds:sorted_feeds sorted_plain:sorted_plain
  done
  # After the first runs without feeds, so that the pages are those of a
  # run without feeds.
  feeds_again "$work/b5000" no_feeds >/dev/null
  for ((i = 0; i < runs; i++)); do
    measure "$i" rerun_feeds:rerun_feeds rerun_plain:rerun_plain
  done
  check "$work/b5000feeds" 5000 20
  check "$work/big" 1 1000000
  check "$sorted" 1 1000000
  echo "first runs with FEED 30 against first runs without feeds:"
  row "5,000 boards of 20 lines, FEED 30" boards_feeds
  row "5,000 boards of 20 lines, no feeds" boards_plain
  row "1,000,000 lines, FEED 30" big_feeds
  row "1,000,000 lines, no feeds" big_plain
  row "1,000,000 lines by date, FEED 30" sorted_feeds
  row "1,000,000 lines by date, no feeds" sorted_plain
  row "5,000 boards unchanged, re-run, FEED 30" rerun_feeds
  row "5,000 boards unchanged, re-run, no feeds" rerun_plain
  local boards big by_date
  boards=$(ratio "$(median_of boards_feeds)" "$(median_of boards_plain)")
  big=$(ratio "$(median_of big_feeds)" "$(median_of big_plain)")
  by_date=$(ratio "$(median_of sorted_feeds)" "$(median_of sorted_plain)")
  verdict "feeds, 5,000 boards against none:" "$boards" x \
    "$boards <= 1.3" "at most 1.3"
  verdict "feeds, 1,000,000 lines against none:" "$big" x \
    "$big <= 1.1" "at most 1.1"
  note "feeds, 1,000,000 lines by date against none:" "$by_date" x
  note "feeds, re-run over 5,000 boards against none:" \
    "$(ratio "$(median_of rerun_feeds)" "$(median_of rerun_plain)")" x
  rm -rf "$sorted" "$work/b5000feeds"
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | sed -n 1p)
echo "machine: $(nproc) processors${cpu:+ ($cpu)}, $(uname -sr)"
echo "converter: $program; mailboxes in $work; $runs runs of each case"
for name in ${cases}; do
  "case_$name"
done
echo
echo "figures:"
printf '%s\n' "${verdicts[@]}"
