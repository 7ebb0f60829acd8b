# The README's cron lines work as written under cron's own environment: run
# by /bin/sh with only PATH=/usr/bin:/bin (no HOME), an input that has
# ended and no terminal, each on the program installed where it names it
# (/usr/bin as the package has it, /usr/local/bin for the install step),
# over a copy of the example mailbox in place of /srv/mailbox. Each line
# runs twice: the pages are written, nothing reaches cron's mail, and the
# log holds the failed board of each run.
source "$(dirname "$0")/common.sh"
require_tool setsid util-linux

crontab_entry='^[0-9*/,-]+( [0-9*/,-]+){4} [^ ]'
mapfile -t lines < <(grep -E "$crontab_entry" "$source_dir/README.md")
[ ${#lines[@]} = 2 ] || fail "README.md has not two cron lines: ${lines[*]}"

for line in "${lines[@]}"; do
  command=$(sed -E 's/^([^ ]+ ){5}//' <<<"$line")
  path=$(grep -oE ' /usr(/local)?/bin/boardbook2html ' <<<"$command" | tr -d ' ')
  [ -n "$path" ] || { fail "no program path in the cron line: $line"; continue; }
  [[ $command != *%* ]] || fail "the cron line holds %, which cron turns into a line end: $line"
  prefix=${path%/bin/boardbook2html}
  name=${prefix//\//-}
  make_private_tree "$scratch/tree$name" "$prefix"
  root="$scratch/root$name"
  DESTDIR="$root" "$cmake" --install "$private_tree" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install for $prefix"; continue; }
  box="$scratch/box$name"
  cp -r "$source_dir/example" "$box"
  find "$box" -name '*.htm' -delete
  box=$(cd "$box" && pwd -P)
  run=${command//\/srv\/mailbox/$box}
  run=${run// $path / $root$path }

  for round in 1 2; do
    status=0
    setsid -w env -i PATH=/usr/bin:/bin SHELL=/bin/sh /bin/sh -c "$run" \
      </dev/null >"$scratch/mail" 2>&1 || status=$?
    [ "$status" = 0 ] || fail "$path: run $round exited with $status: $(cat "$scratch/mail")"
    [ -s "$scratch/mail" ] && fail "$path: run $round wrote for cron's mail: $(cat "$scratch/mail")"
  done
  pages=$(cd "$box" && find . -name '*.htm' | LC_ALL=C sort | tr '\n' ' ')
  [ "$pages" = "./boards/ALL/PACKET/list.htm ./boards/ALL/SAT/list.htm ./boards/ALL/list.htm ./boards/FORSALE/list.htm ./boards/HELP/DOS/list.htm ./boards/HELP/LINUX/list.htm ./boards/HELP/list.htm ./boards/NEWS/CLUBS/list.htm ./boards/NEWS/LOCAL/list.htm ./boards/bulletin.htm " ] ||
    fail "$path: the runs wrote: $pages"
  grep -q '^</BODY>' "$box/boards/bulletin.htm" ||
    fail "$path: the index page has no foot: the run was stopped"
  report="boardbook2html: board SYSOP: BOARDS\\SYSOP\\list.bcm: no list.bcm in $box/boards/SYSOP (error 53: file not found)"
  printf '%s\n%s\n' "$report" "$report" | cmp -s - "$box/boardbook2html.log" ||
    fail "$path: the log holds: $(cat "$box/boardbook2html.log" 2>&1)"
done

finish
