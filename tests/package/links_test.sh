# Every link of the index page leads to its page on a web server that
# matches names exactly (python3's http.server), with the board directories
# spelled in lower and mixed case: each is fetched as a browser resolves it,
# a backslash taken as a slash, and must give 200.
source "$(dirname "$0")/common.sh"
require_tool python3 python3

box="$scratch/box"
www="$box/www"
mkdir -p "$www"
printf 'INFOPATH www\r\nBOXHEADER Box\r\n' >"$box/init.bcm"
printf 'ALL\r\n PACKET\r\n Sat\r\nhelp\r\n DOS\r\nNEWS\r\n LOCAL\r\nSYSOP\r\n' \
  >"$box/BULLETIN.BCM"
for board in all all/packet all/Sat Help Help/dos NEWS NEWS/Local; do
  mkdir -p "$www/$board"
  printf '9C1FTE1 SENDER\r\n' >"$www/$board/list.bcm"
done
printf 'old page\r\n' >"$www/Help/dos/LIST.HTM"
mkdir "$www/sysop"  # no list: no page and no link

status=0
(cd "$box" && timeout 60 "$program" </dev/zero >"$scratch/run.out" 2>&1) ||
  status=$?
[ "$status" = 0 ] || { fail "the run exited with $status: $(cat "$scratch/run.out")"; finish; }

# The board links, without the home page's.
grep -o 'HREF="[^"]*"' "$www/bulletin.htm" | sed 's/^HREF="//; s/"$//' |
  grep -v '://' >"$scratch/links" || true
[ "$(wc -l <"$scratch/links")" = 7 ] ||
  fail "the index page has not 7 board links: $(cat "$scratch/links")"

# The server on a free port of the loopback interface; its first line names
# the port. The FIFO paces the wait, which is bounded.
mkfifo "$scratch/server.out"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$www" \
  >"$scratch/server.out" 2>"$scratch/server.err" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$scratch"' EXIT
exec 3<"$scratch/server.out"
port=
if read -r -t 30 -u 3 line; then
  port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' <<<"$line")
fi
[ -n "$port" ] ||
  { fail "the web server did not start: ${line:-} $(cat "$scratch/server.err")"; finish; }

# Each link resolved against the index page's URL, as a browser does.
cat >"$scratch/fetch.py" <<'PYTHON'
import sys, urllib.error, urllib.parse, urllib.request
base, links = sys.argv[1], open(sys.argv[2]).read().split("\n")
for link in [base] + [link for link in links if link]:
    url = urllib.parse.urljoin(base, link.replace("\\", "/"))
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            print(response.status, link)
    except urllib.error.HTTPError as error:
        print(error.code, link)
PYTHON
timeout 60 python3 "$scratch/fetch.py" "http://127.0.0.1:$port/bulletin.htm" \
  "$scratch/links" >"$scratch/fetched" 2>&1 ||
  fail "fetching the links failed: $(cat "$scratch/fetched")"
while read -r code link; do
  [ "$code" = 200 ] || fail "$link gives $code"
done <"$scratch/fetched"
[ "$(wc -l <"$scratch/fetched")" = 8 ] ||
  fail "not every link was fetched: $(cat "$scratch/fetched")"

finish
