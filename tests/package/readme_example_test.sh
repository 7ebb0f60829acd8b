# The bundled example mailbox is in CR LF text files, and the README shows
# what a run on it really prints; the README's test command is what CI runs.
source "$(dirname "$0")/common.sh"
readme="$source_dir/README.md"

# Every line of every input file of the example ends with CR LF.
while IFS= read -r -d '' file; do
  [ -s "$file" ] || continue
  [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    fail "${file#"$source_dir"/} does not end with CR LF"
  perl -0777 -ne 'exit(/\r(?!\n)|(?<!\r)\n/ ? 1 : 0)' "$file" ||
    fail "${file#"$source_dir"/} has a line end other than CR LF"
done < <(find "$source_dir/example" -type f \( -iname '*.bcm' -o -iname '*.txt' \) -print0)

# A run on a copy of the example prints what the README shows.
cp -r "$source_dir/example" "$scratch/example"
find "$scratch/example" -name '*.htm' -delete
status=0
(cd "$scratch/example" && "$program" </dev/zero >"$scratch/run.out" 2>"$scratch/run.err") ||
  status=$?
[ "$status" = 0 ] || fail "the example run exited with $status: $(cat "$scratch/run.err")"
# Its standard error: the one failed board, as the README describes it.
example_dir=$(cd "$scratch/example" && pwd -P)
expected_err="boardbook2html: board SYSOP: BOARDS\\SYSOP\\list.bcm: no list.bcm in $example_dir/boards/SYSOP (error 53: file not found)"
[ "$(cat "$scratch/run.err")" = "$expected_err" ] ||
  fail "the example run wrote to standard error: $(cat "$scratch/run.err")"
grep -qF 'boardbook2html: board SYSOP: BOARDS\SYSOP\list.bcm:' "$readme" ||
  fail "README.md does not show the example run's line on standard error"
awk '/The run prints/ { seen = 1 } seen && /^```/ { if (inside) exit; inside = 1; next }
     inside { printf "%s\r\n", $0 }' "$readme" >"$scratch/readme.out"
[ -s "$scratch/readme.out" ] || fail "README.md shows no example run"
cmp -s "$scratch/run.out" "$scratch/readme.out" ||
  fail "the example run prints"$'\n'"$(cat -A "$scratch/run.out")"$'\n'"README.md shows"$'\n'"$(cat -A "$scratch/readme.out")"
pages=$(cd "$scratch/example" && find . -name '*.htm' | LC_ALL=C sort | tr '\n' ' ')
[ "$pages" = "./boards/ALL/PACKET/list.htm ./boards/ALL/SAT/list.htm ./boards/ALL/list.htm ./boards/FORSALE/list.htm ./boards/HELP/DOS/list.htm ./boards/HELP/LINUX/list.htm ./boards/HELP/list.htm ./boards/NEWS/CLUBS/list.htm ./boards/NEWS/LOCAL/list.htm ./boards/bulletin.htm " ] ||
  fail "the example run wrote: $pages"

# The README's two set-up commands; CI runs the second one.
test_command='cmake -S . -B build -G Ninja && cmake --build build && ctest --test-dir build --output-on-failure'
run_command='cmake -S . -B build -G Ninja && cmake --build build && (cd example && ../build/boardbook2html </dev/zero)'
grep -qxF "$run_command" "$readme" || fail "README.md lacks the command: $run_command"
grep -qxF "$test_command" "$readme" || fail "README.md lacks the command: $test_command"
grep -qxF "$test_command" "$source_dir/.ci/run" ||
  fail ".ci/run does not run the README's test command"

finish
