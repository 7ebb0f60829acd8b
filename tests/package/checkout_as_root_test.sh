# As root, in a checkout made with the umask 002, the example's directory is
# root's and its group may write it: the run refuses it, and the README's
# command for that case runs the example.
source "$(dirname "$0")/common.sh"
if [ "$(id -u)" != 0 ]; then
  echo "needs root: runs the example as root in a checkout of root's"
  exit 77
fi

command=$(grep -m1 '^chmod .*(cd example && \.\./build/boardbook2html </dev/zero)$' \
  "$source_dir/README.md" || true)
[ -n "$command" ] ||
  { fail "README.md shows no command for a checkout made with the umask 002"; finish; }

# The example and the program where a checkout has them, every directory
# and file writable by its group.
checkout="$scratch/checkout"
mkdir -p "$checkout/build"
cp -r "$source_dir/example" "$checkout/example"
find "$checkout/example" -name '*.htm' -delete
cp "$program" "$checkout/build/boardbook2html"
chmod -R g+w "$checkout"

status=0
(cd "$checkout/example" && ../build/boardbook2html </dev/zero \
  >"$scratch/refused.out" 2>"$scratch/refused.err") || status=$?
[ "$status" = 1 ] && grep -q 'belongs to root, but its group\( or others\)\? may write it' \
  "$scratch/refused.err" ||
  fail "the group-writable example was not refused ($status): $(cat "$scratch/refused.err")"
[ -z "$(find "$checkout/example" -name '*.htm')" ] ||
  fail "the refused run wrote pages"

status=0
(cd "$checkout" && bash -c "$command" >"$scratch/run.out" 2>"$scratch/run.err") ||
  status=$?
[ "$status" = 0 ] || fail "the README's command exited with $status: $(cat "$scratch/run.err")"
[ -f "$checkout/example/boards/bulletin.htm" ] &&
  [ -f "$checkout/example/boards/ALL/list.htm" ] ||
  fail "the README's command wrote no pages"
tail -c 6 "$scratch/run.out" | cmp -s - <(printf 'ok\r\n\r\n') ||
  fail "the README's command did not end with ok: $(cat -A "$scratch/run.out")"

finish
