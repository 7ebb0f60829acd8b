#!/usr/bin/env python3
"""The pages as their readers meet them.

Converts two mailboxes, the bundled example (without a code page) and a
mailbox in code page 437 with directories in mixed case and one whose name
holds a byte above 127 (with CODEPAGE 437), serves both with nginx and the
shipped snippet, then:

- compares the example's pages byte for byte with the pages of the program
  before code pages (example_pages/), and checks that the code page
  mailbox's pages are ASCII;
- loads the index page and every board page in headless Chromium and
  compares the text it shows with the text expected, in Unicode;
- follows every link of every page as Chromium resolves it and as
  `wget --spider -r` does, and finds no broken link among the pages
  (back.jpg, the message files and the home page are not the program's to
  serve).

Needs nginx, chromium and wget on PATH: without them it exits with 77 (a
skipped test) after saying what is missing. Everything runs on the loopback
interface, in a temporary directory that is removed at the end.

Usage: reader_test.py PROGRAM SOURCE_DIR
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77
TIMEOUT = 60

SUBJECT = b"Gr\x81\xe1e aus M\x81nchen \x84\x94 \xc4\xc4\xc4"
SHOWN_SUBJECT = "Grüße aus München äö ───"


def fail(message):
    print("reader_test: " + message, file=sys.stderr)
    sys.exit(1)


def list_line(code, sender, reader, route, size, subject):
    """A list line with its fields at their columns (the others hold "#")."""
    def padded(text, width):
        return (text + b" " * width)[:width]
    return (padded(code, 7) + b"#" + padded(sender, 6) + b"#" * 10 +
            padded(reader, 13) + b"#" + padded(route, 12) + b"#" +
            padded(size, 3) + b"#" * 24 + padded(subject, 38))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_code_page_box(root):
    """The code page 437 mailbox: its boards with the directories they have
    on disk, and what a reader is to see on each page."""
    write(os.path.join(root, "init.bcm"),
          b"INFOPATH Boards\r\nBOXADDRESS db0muc\r\n"
          b"BOXHEADER Box M\x81nchen\r\n")
    write(os.path.join(root, "BULLETIN.BCM"),
          b"All\r\n M\x81NCHEN\r\n Packet\r\nNews\r\n lokal\r\n")
    line = list_line(b"9C1FTE1", b"DL1\x94", b"ALL", b"DB0ABC", b"7", SUBJECT)
    second = list_line(b"9C1FTE2", b"DK2\x81", b"ALL&ME", b"DB0<X>", b"12",
                       b"\xc9\xcd\xbb <&> \xe0\xe1\xe2")
    for directory in ("Boards/all", "Boards/all/M\x81nchen", "Boards/all/PACKET",
                      "Boards/News/Lokal"):
        write(os.path.join(root.encode(), directory.encode("latin-1"),
                           b"list.bcm"), line + b"\r\n" + second + b"\r\n")
    # NEWS has no list of its own: no page, no link.
    os.makedirs(os.path.join(root, "Boards/News"), exist_ok=True)


def board_text(title):
    return [title, "1) DL1ö 01.12.1999 15:58:56 " + SHOWN_SUBJECT +
            " ALL DB0ABC 7",
            "2) DK2ü 01.12.1999 15:58:56 ╔═╗ <&> αßΓ ALL&ME DB0<X> 12"]


CODE_PAGE_TEXTS = {
    "bulletin.htm": ["DB0MUC BOX MüNCHEN - Bulletins",
                     "Server Homepage http://localhost/",
                     "ALL(2)", "MüNCHEN(2) PACKET(2)", "NEWS(0) LOKAL(2)"],
    "all/list.htm": board_text("BOX MüNCHEN - List Board ALL"),
    "all/M%81nchen/list.htm":
        board_text("BOX MüNCHEN - List Board ALL\\MüNCHEN"),
    "all/PACKET/list.htm": board_text("BOX MüNCHEN - List Board ALL\\PACKET"),
    "News/Lokal/list.htm": board_text("BOX MüNCHEN - List Board NEWS\\LOKAL"),
}


def example_texts(source):
    """What the example's pages show: the index page whole, and for each
    board page its heading and one line per message of its list."""
    texts = {"bulletin.htm": [
        "DEMOBOX EXAMPLE MAILBOX - Bulletins",
        "Server Homepage http://localhost/", "ALL(4)", "PACKET(3) SAT(2)",
        "NEWS(0) LOCAL(3) CLUBS(1)", "HELP(2)", "LINUX(2) DOS(1)",
        "SYSOP(0)", "FORSALE(2)"]}
    for board in ("ALL", "ALL/PACKET", "ALL/SAT", "NEWS/LOCAL", "NEWS/CLUBS",
                  "HELP", "HELP/LINUX", "HELP/DOS", "FORSALE"):
        directory = os.path.join(source, "example/boards", board)
        name = [n for n in os.listdir(directory) if n.lower() == "list.bcm"][0]
        with open(os.path.join(directory, name), "rb") as f:
            lines = [l for l in f.read().split(b"\r\n") if l]
        shown = ["EXAMPLE MAILBOX - List Board " + board.replace("/", "\\")]
        for number, raw in enumerate(lines, 1):
            text = raw.decode("ascii")
            shown.append(f"{number}) {text[8:14]} <date> {text[78:116]} "
                         f"{text[24:37]} {text[38:50]} {text[51:54]}")
        texts[board + "/list.htm"] = shown
    return texts


def shown_lines(text):
    """Chromium's innerText, a line per list entry, blanks collapsed."""
    lines = []
    for line in text.split("\n"):
        line = re.sub(r"[ \t\u00a0]+", " ", line).strip()
        if line:
            lines.append(line)
    return lines


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """Headless Chromium, driven over its DevTools pipe (fds 3 and 4)."""

    def __init__(self, scratch):
        to_chromium, self.to_w = os.pipe()
        self.from_r, from_chromium = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + tempfile.mkdtemp(dir=scratch),
                 "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses root otherwise
        self.proc = subprocess.Popen(
            ["bash", "-c", 'exec 3<&"$1" 4>&"$2"; shift 2; exec chromium "$@"',
             "chromium", str(to_chromium), str(from_chromium)] + flags +
            ["about:blank"],
            pass_fds=(to_chromium, from_chromium), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chromium)
        os.close(from_chromium)
        self.pending = b""
        self.last_id = 0
        target = self.call("Target.createTarget", url="about:blank")
        self.session = self.call("Target.attachToTarget", flatten=True,
                                 targetId=target["targetId"])["sessionId"]

    def call(self, method, session=None, **params):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.to_w, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            while b"\0" not in self.pending:
                if time.monotonic() > deadline:
                    fail(f"Chromium gave no answer to {method}")
                chunk = os.read(self.from_r, 65536)
                if not chunk:
                    fail("Chromium closed its pipe")
                self.pending += chunk
            raw, self.pending = self.pending.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self.last_id:
                if "error" in reply:
                    fail(f"{method}: {reply['error']}")
                return reply["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=self.session,
                           expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            fail(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def load(self, url):
        """Navigates to `url` and waits until it is loaded; gives the page's
        address and HTTP status."""
        reply = self.call("Page.navigate", session=self.session, url=url)
        if reply.get("errorText"):
            fail(f"Chromium cannot load {url}: {reply['errorText']}")
        deadline = time.monotonic() + TIMEOUT
        while True:
            state = self.evaluate(
                "[document.readyState, location.href, (performance"
                ".getEntriesByType('navigation')[0] || {}).responseStatus]")
            if state[0] == "complete" and state[1] != "about:blank":
                return state[1], state[2]
            if time.monotonic() > deadline:
                fail(f"{url} did not finish loading")
            time.sleep(0.05)

    def close(self):
        try:
            self.call("Browser.close")
            self.proc.wait(timeout=TIMEOUT)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()


def check_in_browser(browser, base, expected, label):
    """Loads the index page and, by its links as Chromium resolves them,
    every board page; compares what each shows. Gives the pages reached."""
    index = base + "bulletin.htm"
    reached = {}
    queue = [index]
    while queue:
        url = queue.pop(0)
        if url in reached:
            continue
        address, status = browser.load(url)
        if status != 200:
            fail(f"{label}: {url} is broken in Chromium (HTTP {status})")
        reached[url] = address
        page = address[len(base):]
        if page not in expected:
            fail(f"{label}: Chromium reached {address}, no page of the box")
        shown = shown_lines(browser.evaluate("document.body.innerText"))
        wanted = shown_lines("\n".join(expected[page]))
        if page != "bulletin.htm":
            # The date of a message is the decoder's, tested elsewhere.
            shown = [re.sub(r" \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ", " <date> ",
                            line) for line in shown]
            wanted = [line.replace(" 01.12.1999 15:58:56 ", " <date> ")
                      for line in wanted]
        if shown != wanted:
            fail(f"{label}: Chromium shows {page} as\n  " +
                 "\n  ".join(shown) + "\ninstead of\n  " + "\n  ".join(wanted))
        for link in browser.evaluate("Array.from(document.links, a => a.href)"):
            if link.startswith(base) and link.endswith(".htm"):
                queue.append(link)
    missing = set(expected) - {a[len(base):] for a in reached.values()}
    if missing:
        fail(f"{label}: no link in Chromium leads to {sorted(missing)}")


def check_with_wget(scratch, base, expected, label):
    """`wget --spider -r` from the index page: every page is reached and no
    broken link is a page."""
    work = tempfile.mkdtemp(dir=scratch)
    run = subprocess.run(
        ["wget", "--spider", "-r", "-l", "4", "--no-parent", "-nv",
         "--no-proxy", "-e", "robots=off", base + "bulletin.htm"],
        cwd=work, capture_output=True, text=True, errors="replace",
        timeout=TIMEOUT)
    log = run.stdout + run.stderr
    reached = set(re.findall(r"URL: ?(\S+) (?:200 OK|\[)", log))
    pages = {urllib.request.unquote(u[len(base):]) for u in reached
             if u.startswith(base)}
    wanted = {urllib.request.unquote(p) for p in expected}
    if not wanted <= pages:
        fail(f"{label}: wget did not reach {sorted(wanted - pages)}:\n{log}")
    broken = log.split("broken links.", 1)[1] if "broken links." in log else ""
    for url in broken.split():
        name = url.rsplit("/", 1)[-1]
        if name.lower().endswith(".htm"):
            fail(f"{label}: wget finds the page {url} broken:\n{log}")


def start_nginx(scratch, source, boxes):
    """nginx on a free loopback port, one server per mailbox, each with the
    shipped snippet for its INFOPATH directory. Gives the process and the
    base URLs."""
    with open(os.path.join(source, "packaging/nginx.conf")) as f:
        snippet = f.read()
    servers = ""
    bases = []
    for infopath in boxes:
        port = free_port()
        snippet_path = os.path.join(scratch, f"snippet-{port}.conf")
        with open(snippet_path, "w") as f:
            f.write(snippet.replace("/srv/mailbox/boards/", infopath + "/"))
        servers += (f"  server {{ listen 127.0.0.1:{port}; "
                    f"include {snippet_path}; }}\n")
        bases.append(f"http://127.0.0.1:{port}/boards/")
    temp = os.path.join(scratch, "nginx")
    os.makedirs(temp)
    config = os.path.join(scratch, "nginx.conf")
    with open(config, "w") as f:
        f.write(f"""daemon off;
worker_processes 1;
pid {temp}/nginx.pid;
error_log {temp}/error.log;
events {{ worker_connections 64; }}
http {{
  include /etc/nginx/mime.types;
  access_log {temp}/access.log;
  client_body_temp_path {temp}/body;
  proxy_temp_path {temp}/proxy;
  fastcgi_temp_path {temp}/fastcgi;
  uwsgi_temp_path {temp}/uwsgi;
  scgi_temp_path {temp}/scgi;
{servers}}}
""")
    proc = subprocess.Popen(["nginx", "-c", config, "-p", temp, "-e",
                             os.path.join(temp, "error.log")],
                            stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + TIMEOUT
    for base in bases:
        while True:
            try:
                urllib.request.urlopen(base + "bulletin.htm", timeout=5).close()
                break
            except (urllib.error.URLError, ConnectionError):
                if proc.poll() is not None or time.monotonic() > deadline:
                    fail(f"nginx does not serve {base}: " +
                         open(f"{temp}/error.log").read())
                time.sleep(0.05)
    return proc, bases


def convert(program, box, config_text, scratch):
    config = os.path.join(scratch, os.path.basename(box) + ".conf")
    with open(config, "w") as f:
        f.write(config_text)
    with open("/dev/zero", "rb") as keyboard:  # never presses Escape
        run = subprocess.run([program, "--config", config], cwd=box,
                             stdin=keyboard, capture_output=True,
                             timeout=TIMEOUT)
    if run.returncode != 0:
        fail(f"the run in {box} exited with {run.returncode}: "
             f"{run.stderr.decode(errors='replace')}")


def main():
    if len(sys.argv) != 3:
        fail(__doc__.rsplit("Usage: ", 1)[1])
    program, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    missing = [t for t in ("nginx", "chromium", "wget") if not shutil.which(t)]
    if missing:
        print(f"reader_test: skipped: {', '.join(missing)} not installed "
              "(apt-get install nginx chromium wget)")
        return SKIP

    scratch = tempfile.mkdtemp(prefix="boardbook-readers.")
    nginx = browser = None
    try:
        os.chmod(scratch, 0o755)
        example = os.path.join(scratch, "example")
        shutil.copytree(os.path.join(source, "example"), example)
        convert(program, example, "HOMEPAGEURL http://localhost/\n", scratch)
        code_page_box = os.path.join(scratch, "cp437")
        make_code_page_box(code_page_box)
        convert(program, code_page_box,
                "CODEPAGE 437\nHOMEPAGEURL http://localhost/\n", scratch)

        # The default mode's pages are byte for byte the earlier program's.
        golden = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "example_pages")
        for folder, _, names in os.walk(golden):
            for name in names:
                if not name.endswith(".htm"):
                    continue
                relative = os.path.relpath(os.path.join(folder, name), golden)
                with open(os.path.join(folder, name), "rb") as f:
                    wanted = f.read()
                with open(os.path.join(example, "boards", relative), "rb") as f:
                    if f.read() != wanted:
                        fail(f"the example's {relative} is not as before")
        for folder, _, names in os.walk(os.path.join(code_page_box.encode(), b"Boards")):
            for name in names:
                if name.endswith(b".htm"):
                    with open(os.path.join(folder, name), "rb") as f:
                        if any(byte > 127 for byte in f.read()):
                            fail(f"{folder}/{name} is not ASCII")

        nginx, (example_base, code_page_base) = start_nginx(
            scratch, source,
            [os.path.join(example, "boards"),
             os.path.join(code_page_box, "Boards")])
        browser = Browser(scratch)
        example_pages = example_texts(source)
        check_in_browser(browser, example_base, example_pages, "example")
        check_in_browser(browser, code_page_base, CODE_PAGE_TEXTS, "cp437")
        check_with_wget(scratch, example_base, example_pages, "example")
        check_with_wget(scratch, code_page_base, CODE_PAGE_TEXTS, "cp437")
    finally:
        if browser:
            browser.close()
        if nginx:
            nginx.send_signal(signal.SIGQUIT)
            try:
                nginx.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        shutil.rmtree(scratch, ignore_errors=True)
    print("reader_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
