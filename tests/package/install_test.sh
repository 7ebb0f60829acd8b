# cmake --install gives exactly the program (stripped), its manual page, the
# example configuration, the web server snippets and nginx's charset maps,
# the systemd units and the configuration file where the program reads it; a
# configuration file that is there already is kept.
source "$(dirname "$0")/common.sh"

make_private_tree
root="$scratch/root"
install_into_root() {
  DESTDIR="$root" "$cmake" --install "$private_tree" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install exited non-zero"; }
}
install_into_root

prefix=${install_prefix#/}
expected=$(LC_ALL=C sort <<EOF
$prefix/bin/boardbook2html
$prefix/lib/systemd/system/boardbook2html.service
$prefix/lib/systemd/system/boardbook2html.timer
$prefix/lib/systemd/system/boardbook2html@.service
$prefix/lib/systemd/system/boardbook2html@.timer
$prefix/share/doc/boardbook2html/examples/apache.conf
$prefix/share/doc/boardbook2html/examples/boardbook2html.conf
$prefix/share/doc/boardbook2html/examples/nginx-cp437.conf
$prefix/share/doc/boardbook2html/examples/nginx-cp850.conf
$prefix/share/doc/boardbook2html/examples/nginx.conf
$prefix/share/man/man1/boardbook2html.1
${config_file#/}
EOF
)
installed=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] ||
  fail "installed files are"$'\n'"$installed"$'\n'"expected"$'\n'"$expected"

# The program is the one built, without its symbols.
binary="$root/$prefix/bin/boardbook2html"
[ -x "$binary" ] || fail "$binary is not executable"
# The same strip tool as the install rules.
strip_tool=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$private_tree/CMakeCache.txt")
"${strip_tool:-strip}" -o "$scratch/stripped" "$program"
cmp -s "$binary" "$scratch/stripped" || fail "$binary is not $program stripped"
check_program_binary "$binary" "the installed program"

page="$root/$prefix/share/man/man1/boardbook2html.1"
cmp -s "$page" "$source_dir/docs/boardbook2html.1" ||
  fail "$page differs from docs/boardbook2html.1"
[ "$(stat -c %a "$page")" = 644 ] || fail "$page has mode $(stat -c %a "$page")"

config="$root$config_file"
example="$root/$prefix/share/doc/boardbook2html/examples/boardbook2html.conf"
cmp -s "$config" "$example" || fail "$config differs from $example"
[ "$(stat -c %a "$config")" = 644 ] || fail "$config has mode $(stat -c %a "$config")"
for snippet in nginx.conf apache.conf; do
  cmp -s "$root/$prefix/share/doc/boardbook2html/examples/$snippet" \
    "$source_dir/packaging/$snippet" || fail "the installed $snippet differs"
done
# The README shows each snippet's directives as the file has them.
for server in nginx apache; do
  shown=$(awk -v fence='```'"$server" '$0 == fence { inside = 1; next }
    inside && /^```/ { exit } inside' "$source_dir/README.md")
  [ "$shown" = "$(grep -v '^ *#' "$source_dir/packaging/$server.conf")" ] ||
    fail "README.md shows packaging/$server.conf otherwise"
done
# nginx's charset maps beside them are the program's own.
for code_page in 437 850; do
  cmp -s "$root/$prefix/share/doc/boardbook2html/examples/nginx-cp$code_page.conf" \
    <("$binary" --print-charset-map "$code_page") ||
    fail "the installed nginx-cp$code_page.conf is not the program's map"
done

# The services start the installed program; the units pass systemd's
# checks.
check_systemd_units "$root" "$install_prefix/lib/systemd/system" \
  "$install_prefix/bin/boardbook2html" "$install_prefix/share/man"

# Installing again keeps the operator's configuration file.
printf 'HOMEPAGEURL http://box.example.org/\n' >"$config"
install_into_root
[ "$(cat "$config")" = "HOMEPAGEURL http://box.example.org/" ] ||
  fail "a second install replaced the configuration file: $(cat "$config")"
grep -q '^#HOMEPAGEURL' "$example" || fail "a second install changed $example"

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
