# The manual page renders without warnings, belongs to this version and
# documents every failure number the program knows.
source "$(dirname "$0")/common.sh"
require_tool man man-db
require_tool groff groff-base

page="$source_dir/docs/boardbook2html.1"
check_manual_renders "$page" "docs/boardbook2html.1"

for section in NAME SYNOPSIS DESCRIPTION FILES "CONSOLE OUTPUT" \
    "ESCAPE KEY AND STANDARD INPUT" "EXIT STATUS" \
    "PATHS ON A LINUX FILE SYSTEM" "BUILD SETTINGS" EXAMPLES; do
  grep -qx "$section" "$rendered" || fail "no section $section"
done

grep -q "^\.TH BOARDBOOK2HTML 1 .*\"boardbook2html $version\"" "$page" ||
  fail "the .TH line does not name version $version"

# Every failure number of the program has its own entry under CONSOLE
# OUTPUT: a line that starts with the number, indented by 7 blanks.
numbers=$(sed -n 's/^ *k[A-Za-z]* = \([0-9]*\),.*/\1/p' \
  "$source_dir/src/text/failure.h")
[ -n "$numbers" ] || fail "no failure numbers found in src/text/failure.h"
console_section=$(sed -n '/^CONSOLE OUTPUT$/,/^[A-Z]/p' "$rendered")
for number in $numbers; do
  grep -qE "^       $number  " <<<"$console_section" ||
    fail "failure number $number is not described under CONSOLE OUTPUT"
done

# FILES names the configuration file and its one setting.
files_section=$(sed -n '/^FILES$/,/^[A-Z]/p' "$rendered")
grep -q '^       /etc/boardbook2html.conf$' <<<"$files_section" ||
  fail "FILES has no entry /etc/boardbook2html.conf"
grep -q '^              HOMEPAGEURL url$' <<<"$files_section" ||
  fail "FILES does not describe HOMEPAGEURL"

grep -q "BOARDBOOK_HOMEPAGE_URL" "$rendered" ||
  fail "BUILD SETTINGS does not name BOARDBOOK_HOMEPAGE_URL"
default_url=$(sed -n 's/.*set(BOARDBOOK_HOMEPAGE_URL "\([^"]*\)".*/\1/p' \
  "$source_dir/CMakeLists.txt")
[ -n "$default_url" ] && grep -qF "$default_url" "$rendered" ||
  fail "the default homepage URL '$default_url' is not in the page"

# The same cron lines in the manual page and in the README, one for the
# package's /usr/bin and one for /usr/local/bin: every line of either that
# reads like a crontab entry (five time fields, a command). cron_test.sh runs
# them.
crontab_entry='^[0-9*/,-]+( [0-9*/,-]+){4} [^ ]'
manual_cron=$(sed 's/^ *//' "$rendered" | grep -E "$crontab_entry" | LC_ALL=C sort || true)
readme_cron=$(grep -E "$crontab_entry" "$source_dir/README.md" | LC_ALL=C sort || true)
[ "$(grep -c ' /usr/bin/boardbook2html ' <<<"$manual_cron")" = 1 ] &&
  [ "$(grep -c ' /usr/local/bin/boardbook2html ' <<<"$manual_cron")" = 1 ] &&
  [ "$(wc -l <<<"$manual_cron")" = 2 ] ||
  fail "the manual page has not one cron line for each install but: '$manual_cron'"
[ "$manual_cron" = "$readme_cron" ] ||
  fail "cron lines differ: manual page '$manual_cron', README '$readme_cron'"
grep -qx 'UNATTENDED RUNS' "$rendered" || fail "no section UNATTENDED RUNS"
grep -qF 'such as </dev/zero, or the packaged' <<<"$(sed -n '/^UNATTENDED RUNS$/,/^[A-Z]/p' "$rendered")" ||
  fail "UNATTENDED RUNS does not show the stop notice with its remedy"

finish
