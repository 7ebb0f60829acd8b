#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, each from its seed corpus.
# Usage: fuzz/run_all.sh <build-dir> <seconds-per-target>
# The build directory must have been configured with -DBOARDBOOK_FUZZ=ON.
# The inputs the fuzzer adds go to <build-dir>/fuzz-corpus/<target>, a
# crashing input to <build-dir>/fuzz-findings/. Exits non-zero when a
# target crashes, breaks an invariant, leaks, hangs or runs out of memory.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <seconds-per-target>" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
seeds=$(cd "$(dirname "$0")" && pwd)/corpus

# Longest input per target: long enough for a line over the 32767-byte
# limit of a text where the target reads lines.
declare -A max_len=(
  [line_reader]=70000
  [settings]=70000
  [message_code]=16
  [page_line]=4096
  [run]=8192
)

targets=(line_reader settings message_code page_line run)
failed=()
for target in "${targets[@]}"; do
  binary=$build/fuzz/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "fuzz: $binary is missing" >&2
    exit 2
  fi
  corpus=$build/fuzz-corpus/$target
  findings=$build/fuzz-findings
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $target for $seconds s"
  if ! "$binary" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" \
      "$corpus" "$seeds/$target" >"$build/fuzz-$target.log" 2>&1; then
    echo "fuzz: $target FAILED; the end of its log:" >&2
    tail -n 60 "$build/fuzz-$target.log" >&2
    failed+=("$target")
  else
    echo "fuzz: $target: $(grep -E '^Done' "$build/fuzz-$target.log")"
  fi
done

echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}; inputs in $build/fuzz-findings" >&2
  exit 1
fi
