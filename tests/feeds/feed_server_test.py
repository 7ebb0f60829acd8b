#!/usr/bin/env python3
"""The feeds as a feed reader meets them on the web.

Converts the bundled example and a mailbox in code page 437 (see
feed_mailbox.py) with feeds whose BASEURL is a local nginx that serves
each INFOPATH directory with the shipped snippet alone (no other type
map: the snippet must give the feeds their type), and puts a message file
beside each list for each of its messages. Then, like a feed reader that
is given the index page: finds the feed that each page's head links, both
the mailbox's and every board's, fetches it with feedparser over HTTP
(status 200, type application/atom+xml, no error flag, the entries its
list says), and fetches every entry's link, which must answer 200.

Needs nginx and feedparser: without them it exits with 77 (a skipped
test). Everything runs on the loopback interface, in a temporary directory
that is removed at the end.

Usage: feed_server_test.py PROGRAM SOURCE_DIR
"""
import html.parser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
import feed_mailbox  # noqa: E402
import served_mailbox  # noqa: E402

TIMEOUT = 60


def fail(message):
    print("feed_server_test: " + message, file=sys.stderr)
    sys.exit(1)


class Links(html.parser.HTMLParser):
    """The feed that a page's head links, and the pages it links."""

    def __init__(self):
        super().__init__()
        self.feeds = []
        self.pages = []

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if (tag == "link" and attributes.get("rel") == "alternate" and
                attributes.get("type") == "application/atom+xml"):
            self.feeds.append(attributes["href"])
        elif tag == "a" and attributes.get("href", "").endswith("list.htm"):
            self.pages.append(attributes["href"])


def fetch(url):
    """The body of `url` and the address it was found at, after redirects."""
    try:
        with urllib.request.urlopen(url, timeout=TIMEOUT) as reply:
            return reply.read(), reply.geturl()
    except urllib.error.HTTPError as error:
        fail(f"{url}: HTTP {error.code}")


def read_page(url):
    body, address = fetch(url)
    links = Links()
    links.feed(body.decode("latin-1"))
    if len(links.feeds) != 1:
        fail(f"{address} links {len(links.feeds)} feeds, not one")
    return links, address


def read_feed(url, wanted):
    """Fetches the feed at `url` as a feed reader does and every entry's
    link; compares the entries' ids with `wanted`'s."""
    import feedparser
    parsed = feedparser.parse(url)
    if parsed.get("status") != 200:
        fail(f"{url}: HTTP status {parsed.get('status')}")
    if parsed.bozo:
        fail(f"{url}: feedparser: {parsed.bozo_exception}")
    kind = parsed.headers.get("content-type", "")
    if kind.split(";")[0].strip() != "application/atom+xml":
        fail(f"{url} is served as {kind!r}")
    ids = [entry.id for entry in parsed.entries]
    if ids != [entry["id"] for entry in wanted["entries"]]:
        fail(f"{url}: the entries {ids}, not "
             f"{[entry['id'] for entry in wanted['entries']]}")
    for entry in parsed.entries:
        fetch(entry.link)
    return parsed


def follow(base, box):
    """From the index page at `base`: its feed, every board page's feed."""
    index, index_address = read_page(base + "bulletin.htm")
    feed = urllib.parse.urljoin(index_address, index.feeds[0])
    parsed = read_feed(feed, box.mailbox_feed(base))
    if parsed.feed.link != base + "bulletin.htm":
        fail(f"{feed} links its page as {parsed.feed.link}")
    boards = {feed_mailbox.url(base, b.directory + b"/list.htm"): b
              for b in box.feed_boards()}
    reached = set()
    for link in index.pages:
        page, address = read_page(urllib.parse.urljoin(index_address, link))
        board = boards.get(address)
        if board is None:
            fail(f"{link} leads to {address}, no board page of the box")
        parsed = read_feed(urllib.parse.urljoin(address, page.feeds[0]),
                           box.board_feed(base, board))
        if parsed.feed.link != address:
            fail(f"the feed of {address} links its page as {parsed.feed.link}")
        reached.add(address)
    if reached != set(boards):
        fail(f"the board pages {sorted(set(boards) - reached)} not reached")


def serve(scratch, source, directories):
    """nginx on loopback ports, one server with the shipped snippet for
    each of `directories`; gives the process and their base URLs."""
    with open(os.path.join(source, "packaging/nginx.conf")) as f:
        snippet = f.read()
    temp = os.path.join(scratch, "nginx")
    os.makedirs(temp)
    servers, bases = [], []
    for number, (port, directory) in enumerate(directories):
        path = os.path.join(temp, f"snippet{number}.conf")
        with open(path, "w") as f:
            f.write(snippet.replace("/srv/mailbox/boards/", directory + "/"))
        servers.append(f"server {{ listen 127.0.0.1:{port}; include {path}; }}")
        bases.append(f"http://127.0.0.1:{port}/boards/")
    config = os.path.join(temp, "nginx.conf")
    with open(config, "w") as f:
        f.write("daemon off; worker_processes 1; pid nginx.pid;\n"
                "error_log error.log;\nevents { worker_connections 64; }\n"
                "http { default_type application/octet-stream;\n"
                "  access_log access.log;\n" +
                "".join(f"  {name}_temp_path {name};\n" for name in
                        ("client_body", "proxy", "fastcgi", "uwsgi", "scgi")) +
                "\n".join(servers) + "\n}\n")
    nginx = subprocess.Popen(["nginx", "-c", config, "-p", temp + "/", "-e",
                              os.path.join(temp, "error.log")],
                             stdin=subprocess.DEVNULL)
    reason = served_mailbox.wait_until_served(nginx, bases, TIMEOUT)
    if reason:
        with open(os.path.join(temp, "error.log")) as log:
            fail(f"nginx {reason}: {log.read()}")
    return nginx, bases


def main():
    if len(sys.argv) != 3:
        fail(__doc__.rsplit("Usage: ", 1)[1])
    program, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    try:
        import feedparser  # noqa: F401
    except ImportError:
        print("feed_server_test: skipped: feedparser is missing "
              "(python3-feedparser)")
        return 77
    if not shutil.which("nginx"):
        print("feed_server_test: skipped: nginx is missing")
        return 77

    scratch = tempfile.mkdtemp(prefix="boardbook-feed-server.")
    nginx = None
    try:
        os.chmod(scratch, 0o755)  # for nginx's workers
        boxes = [feed_mailbox.example_box(os.path.join(scratch, "example"),
                                          source),
                 feed_mailbox.code_page_box(os.path.join(scratch, "cp437"))]
        boxes[1].write()
        ports = [served_mailbox.free_port() for _ in boxes]
        for number, (box, port) in enumerate(zip(boxes, ports)):
            config = os.path.join(scratch, f"box{number}.conf")
            with open(config, "w") as f:
                f.write(("CODEPAGE 437\n" if box.codec == "cp437" else "") +
                        box.config(f"http://127.0.0.1:{port}/boards/"))
            run = box.convert(program, config)
            if run.returncode != 0:
                fail(f"the run in {box.root} exited with {run.returncode}: "
                     f"{run.stderr.decode(errors='replace')}")
            for board in box.feed_boards():
                for line in board.lines:
                    with open(box.info(board.directory, line[:7]), "wb") as f:
                        f.write(b"a message\r\n")
        nginx, bases = serve(scratch, source,
                             [(port, box.info().decode("latin-1"))
                              for box, port in zip(boxes, ports)])
        for box, base in zip(boxes, bases):
            follow(base, box)
    finally:
        if nginx:
            nginx.send_signal(signal.SIGQUIT)
            try:
                nginx.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    print("feed_server_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
