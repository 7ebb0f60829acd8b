# dpkg-buildpackage makes the Debian package of debian/ from a copy of the
# source tree, as a builder whose umask is 002 gets it from a checkout made
# with that umask: the program (stripped, hardened), its compressed manual
# page, the configuration file as a conffile with its example, the copyright
# file and the changelog, the systemd units and their maintainer scripts,
# every directory 0755 and every file 0644 but the program, correct control
# fields and checksums, no finding of lintian, and a program that runs.
source "$(dirname "$0")/common.sh"
require_tool dpkg-deb dpkg
require_tool man man-db
require_tool groff groff-base
require_tool dpkg-buildpackage dpkg-dev
require_tool dpkg-parsechangelog dpkg-dev
require_tool dh debhelper
require_tool lintian lintian

# The tree as git has it (tracked files and new ones it does not ignore),
# or, where git cannot say (not a checkout, or another user's), the tree
# without the build directories.
tree="$scratch/source/boardbook2html"
mkdir -p "$tree"
if files=$(git -C "$source_dir" ls-files -co --exclude-standard 2>/dev/null) &&
    [ -n "$files" ]; then
  (cd "$source_dir" && tar -cf - -T - <<<"$files") | tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude=./.git --exclude='./build*' \
    --exclude='./obj-*' --exclude=./debian/.debhelper \
    --exclude=./debian/boardbook2html -cf - . | tar -C "$tree" -xf -
fi
(
  umask 002
  chmod -R g+w "$tree"
  cd "$tree" && dpkg-buildpackage -b -us -uc
) >"$scratch/build.log" 2>&1 ||
  { tail -n 40 "$scratch/build.log" >&2; fail "dpkg-buildpackage exited non-zero"; finish; }

arch=$(dpkg --print-architecture)
out="$scratch/source"
deb="$out/boardbook2html_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -l "$out" >&2; fail "no $deb"; finish; }

# Contents: these files and their directories, owned by root, with the
# modes of a package whatever the builder's umask.
doc=./usr/share/doc/boardbook2html
units=./lib/systemd/system
contents=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6, $1, $2 }' <<<"$contents" | LC_ALL=C sort)
expected=$(LC_ALL=C sort <<EOF
./etc/boardbook2html.conf -rw-r--r-- root/root
./usr/bin/boardbook2html -rwxr-xr-x root/root
$doc/changelog.gz -rw-r--r-- root/root
$doc/copyright -rw-r--r-- root/root
$doc/examples/apache.conf -rw-r--r-- root/root
$doc/examples/boardbook2html.conf -rw-r--r-- root/root
$doc/examples/nginx-cp437.conf -rw-r--r-- root/root
$doc/examples/nginx-cp850.conf -rw-r--r-- root/root
$doc/examples/nginx.conf -rw-r--r-- root/root
$units/boardbook2html.service -rw-r--r-- root/root
$units/boardbook2html.timer -rw-r--r-- root/root
$units/boardbook2html@.service -rw-r--r-- root/root
$units/boardbook2html@.timer -rw-r--r-- root/root
./usr/share/man/man1/boardbook2html.1.gz -rw-r--r-- root/root
EOF
)
[ "$files" = "$expected" ] ||
  fail "package files are"$'\n'"$files"$'\n'"expected"$'\n'"$expected"
directories=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$contents")
[ -z "$directories" ] ||
  fail "package directories not drwxr-xr-x root/root:"$'\n'"$directories"
control_modes=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - |
  awk '$6 != "./" { print $6, $1 }' | LC_ALL=C sort)
[ "$control_modes" = "$(LC_ALL=C sort <<EOF
./conffiles -rw-r--r--
./control -rw-r--r--
./md5sums -rw-r--r--
./postinst -rwxr-xr-x
./postrm -rwxr-xr-x
./prerm -rwxr-xr-x
EOF
)" ] || fail "control files are"$'\n'"$control_modes"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = boardbook2html ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = web ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer is not 'name <address>': $(field Maintainer)"
description=$(field Description)
summary=$(head -n 1 <<<"$description")
[ -n "$summary" ] && [ ${#summary} -le 80 ] || fail "Description summary: '$summary'"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long text"
grep -q "^ $summary\$" <<<"$description" &&
  fail "the long description repeats the summary"
depends=$(field Depends)
IFS=, read -ra dependencies <<<"$depends"
for library in libc6 libstdc++6 libgcc-s1 libacl1; do
  found=no
  for dependency in "${dependencies[@]}"; do
    read -r name _ <<<"$dependency"
    [ "$name" = "$library" ] && found=yes
  done
  [ $found = yes ] || fail "Depends lacks $library: $depends"
done

# The files, unpacked, match their checksums and their sources.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$scratch/control"
(cd "$root" && md5sum --quiet -c "$scratch/control/md5sums") ||
  fail "md5sums do not match the unpacked files"
# dpkg keeps the checksum of a conffile apart.
[ "$(awk '{ print "./" $2 }' "$scratch/control/md5sums" | LC_ALL=C sort)" = \
  "$(awk '$1 != "./etc/boardbook2html.conf" { print $1 }' <<<"$expected")" ] ||
  fail "md5sums lists: $(cat "$scratch/control/md5sums")"
manual="$root/usr/share/man/man1/boardbook2html.1.gz"
gzip -dc "$manual" | cmp -s - "$source_dir/docs/boardbook2html.1" ||
  fail "the packaged manual page differs from docs/boardbook2html.1"
check_manual_renders "$manual" "packaged manual page"
# Debian's builds are hardened whatever the build tree under test has.
hardening=on check_program_binary "$root/usr/bin/boardbook2html" "the packaged program"

# The configuration file is a conffile; it and its example are the commented
# file of the sources, which sets nothing.
config_file=/etc/boardbook2html.conf
printf '%s\n' "$config_file" | cmp -s - "$scratch/control/conffiles" ||
  fail "conffiles holds: $(cat "$scratch/control/conffiles" 2>&1)"
example="$root/${doc#./}/examples/boardbook2html.conf"
cmp -s "$root$config_file" "$example" ||
  fail "$config_file differs from its example"
grep -qv '^\(#.*\)\?$' "$example" &&
  fail "the example configuration sets something: $(grep -v '^\(#.*\)\?$' "$example")"
grep -q '^#HOMEPAGEURL ' "$example" ||
  fail "the example configuration does not show HOMEPAGEURL"
"$root/usr/bin/boardbook2html" --help | grep -qF " of $config_file" ||
  fail "the packaged program does not read $config_file"

# The copyright file is in Debian's machine-readable format and carries the
# licence of LICENSE; the changelog belongs to this version.
copyright="$root/${doc#./}/copyright"
[ "$(sed -n 1p "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file does not name its format: $(sed -n 1p "$copyright")"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no 'Files: *'"
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")" \
  "$copyright" || fail "the copyright file lacks the copyright line of LICENSE"
sed -n '/^License: Expat$/,$ { /^License:/d; s/^ //; s/^\.$//; p }' "$copyright" |
  cmp -s - <(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE") ||
  fail "the licence text of the copyright file differs from LICENSE"
changelog="$root/${doc#./}/changelog.gz"
gzip -dc "$changelog" >"$scratch/changelog" || fail "changelog.gz is no gzip file"
changes=$(dpkg-parsechangelog -l "$scratch/changelog" 2>&1) ||
  fail "dpkg-parsechangelog: $changes"
grep -qx "Version: $version" <<<"$changes" ||
  fail "the changelog's latest version is not $version: $changes"
grep -qx "Source: boardbook2html" <<<"$changes" ||
  fail "the changelog is not boardbook2html's: $changes"

grep -qxF " -- $(field Maintainer)  $(sed -n 's/^Date: //p' <<<"$changes")" \
  "$scratch/changelog" || fail "the changelog is not signed by the Maintainer"

# The units, as installed, and with the README's drop-ins.
check_systemd_units "$root" /lib/systemd/system /usr/bin/boardbook2html \
  /usr/share/man

# The packaged program converts a small mailbox.
box="$scratch/box"
mkdir -p "$box/pages/ALL"
printf 'INFOPATH pages\r\n' >"$box/init.bcm"
printf 'ALL\r\n' >"$box/BULLETIN.BCM"
printf '9C1FTE1 SENDER\r\n' >"$box/pages/ALL/list.bcm"
status=0
(cd "$box" && "$root/usr/bin/boardbook2html" </dev/zero >"$scratch/run.out" 2>&1) ||
  status=$?
[ "$status" = 0 ] || fail "packaged program exited with $status: $(cat "$scratch/run.out")"
grep -q '01.12.1999 15:58:56' "$box/pages/ALL/list.htm" 2>/dev/null ||
  fail "packaged program wrote no board page"
tail -c 6 "$scratch/run.out" | cmp -s - <(printf 'ok\r\n\r\n') ||
  fail "packaged program did not end with ok: $(cat -A "$scratch/run.out")"

# lintian finds no error and no warning in the package and its build (the
# .changes file names the package and its .buildinfo). (It tells root that
# it should not run as root: that line is no finding.)
lintian "$deb" "$out/boardbook2html_${version}_${arch}.changes" \
  >"$scratch/lintian.out" 2>&1 || true
grep -qE '^[EW]: ' "$scratch/lintian.out" &&
  fail "lintian: $(grep -E '^[EW]: ' "$scratch/lintian.out")"
grep -qvE '^[EWIPNX]: |^running with root privileges is not recommended!$' \
  "$scratch/lintian.out" && fail "lintian: $(cat "$scratch/lintian.out")"

finish
