# cmake --install into a fresh prefix gives exactly the program and its
# manual page, both as built.
source "$(dirname "$0")/common.sh"

make_private_tree
prefix="$scratch/prefix"
"$cmake" --install "$private_tree" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install exited non-zero"; }

expected=$'bin/boardbook2html\nshare/man/man1/boardbook2html.1'
installed=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] ||
  fail "installed files are"$'\n'"$installed"$'\n'"expected"$'\n'"$expected"

binary="$prefix/bin/boardbook2html"
[ -x "$binary" ] || fail "$binary is not executable"
cmp -s "$binary" "$program" || fail "$binary differs from $program"

page="$prefix/share/man/man1/boardbook2html.1"
cmp -s "$page" "$source_dir/docs/boardbook2html.1" ||
  fail "$page differs from docs/boardbook2html.1"
[ "$(stat -c %a "$page")" = 644 ] || fail "$page has mode $(stat -c %a "$page")"

# The installed program runs: in a mailbox with no settings file it prints
# its banner and ends with a run-level failure.
mkdir "$scratch/empty-box"
status=0
(cd "$scratch/empty-box" && "$binary" </dev/zero >"$scratch/run.out" 2>"$scratch/run.err") ||
  status=$?
[ "$status" = 1 ] || fail "installed program exited with $status in an empty directory"
printf 'Boardbook to HTML KELPA V%s\r\n\r\n\r\n' "$version" >"$scratch/banner"
cmp -s "$scratch/run.out" "$scratch/banner" ||
  fail "installed program printed: $(cat -A "$scratch/run.out")"

finish
