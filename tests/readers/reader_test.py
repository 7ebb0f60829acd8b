#!/usr/bin/env python3
"""The pages as their readers meet them.

Converts four mailboxes: the bundled example and a mailbox of odd names
(100%, C#, R&LT, &COPY, Q&A, R&D, a sub-board below one of them, a
directory with a byte above 127, the edges of the byte ranges, message codes
with \\, #, %, ?, :, blanks and control bytes), both without a code page,
and a mailbox in code page 437 and one in code page 819, with CODEPAGE.
Each mailbox gets a message file for every message and a back.jpg beside
every page. Serves them with nginx and, where it is installed, Apache, each
with its shipped snippet (Apache's at server level beside a virtual host for
one mailbox, inside a virtual host for the others; the message files
converted to UTF-8 where the mailbox has a code page), then:

- compares the example's pages byte for byte with the pages of the program
  before code pages (example_pages/), and checks that the code page
  mailboxes' pages are ASCII;
- loads the index page, every board page and every message file in
  headless Chromium by the links as Chromium resolves them: each answers
  200 with the right file, a message file as text rather than a download,
  and shows exactly the text expected (names as written, bytes above 127 as
  the code page shows them, or as windows-1252 without one);
- crawls every mailbox with `wget --spider -r`, which sends the backslash of
  a sub-board link as %5C: it reaches every page and message file and finds
  no broken link;
- sends a backslash as it is, as curl does, asks for /boards without its
  slash, and checks the redirects.

Needs nginx, chromium and wget on PATH: without them it exits with 77 (a
skipped test) after saying what is missing; without apache2 the Apache part
is left out, with a note. Everything runs on the loopback interface, in a
temporary directory that is removed at the end.

Usage: reader_test.py PROGRAM SOURCE_DIR
"""
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
import served_mailbox  # noqa: E402

SKIP = 77
TIMEOUT = 60
APACHE_MODULES = "/usr/lib/apache2/modules"

SUBJECT = b"Gr\x81\xe1e aus M\x81nchen \x84\x94 \xc4\xc4\xc4"
SHOWN_SUBJECT = "Grüße aus München äö ───"


def fail(message):
    print("reader_test: " + message, file=sys.stderr)
    sys.exit(1)


def shown_bytes(data, code_page):
    """How a reader sees `data`: in the mailbox's code page, or without one
    as a browser reads a page that names no character set (windows-1252,
    whose five unassigned bytes are the control characters of their
    number)."""
    if code_page:
        return data.decode(code_page)
    return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                   else bytes([b]).decode("cp1252") for b in data)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Box:
    """A mailbox in the scratch directory: its INFOPATH directory (`info`,
    bytes), its code page, and what a reader is to get below the base URL:
    `pages` (a page's path below the INFOPATH directory, bytes, to the
    lines it shows) and `messages` (a message file's path to the text it
    shows)."""

    def __init__(self, root, info, code_page=None):
        self.root = root
        self.info = os.path.join(root.encode(), info)
        self.code_page = code_page
        self.pages = {}
        self.messages = {}

    def config(self):
        text = "HOMEPAGEURL http://localhost/\n"
        if self.code_page:
            text += "CODEPAGE " + self.code_page + "\n"
        return text

    def shown(self, data):
        return shown_bytes(data, "cp" + self.code_page if self.code_page
                           else None)

    def add_message(self, directory, code, content):
        """The message file `code` in the board directory `directory` (both
        bytes, the directory below INFOPATH as on disk)."""
        path = directory + b"/" + code
        write(os.path.join(self.info, path), content)
        self.messages[path] = self.shown(content).replace("\r\n", "\n")

    def add_backgrounds(self):
        """A back.jpg beside every page, so that no link of a page is
        broken; the program writes none."""
        for page in self.pages:
            write(os.path.join(self.info, os.path.dirname(page), b"back.jpg"),
                  b"\xff\xd8\xff\xd9")


def make_example_box(scratch, source):
    """The bundled example, with its message files."""
    box = Box(os.path.join(scratch, "example"), b"boards")
    shutil.copytree(os.path.join(source, "example"), box.root)
    box.pages[b"bulletin.htm"] = [
        "DEMOBOX EXAMPLE MAILBOX - Bulletins",
        "Server Homepage http://localhost/", "ALL(4)", "PACKET(3) SAT(2)",
        "NEWS(0) LOCAL(3) CLUBS(1)", "HELP(2)", "LINUX(2) DOS(1)",
        "SYSOP(0)", "FORSALE(2)"]
    for board in ("ALL", "ALL/PACKET", "ALL/SAT", "NEWS/LOCAL", "NEWS/CLUBS",
                  "HELP", "HELP/LINUX", "HELP/DOS", "FORSALE"):
        directory = os.path.join(box.info, board.encode())
        name = [n for n in os.listdir(directory) if n.lower() == b"list.bcm"][0]
        with open(os.path.join(directory, name), "rb") as f:
            lines = [l for l in f.read().split(b"\r\n") if l]
        shown = ["EXAMPLE MAILBOX - List Board " + board.replace("/", "\\")]
        for number, raw in enumerate(lines, 1):
            text = raw.decode("ascii")
            shown.append(f"{number}) {text[8:14]} <date> {text[78:116]} "
                         f"{text[24:37]} {text[38:50]} {text[51:54]}")
            box.add_message(board.encode(), raw[:7],
                            f"Message {number} of {board}\r\n".encode())
        box.pages[board.encode() + b"/list.htm"] = shown
    return box


def board_lines(box, title, messages):
    """What a board page of `box` shows whose list has `messages` (code,
    subject) made by odd_list()."""
    lines = [title]
    for number, (_, subject) in enumerate(messages, 1):
        lines.append(f"{number}) DL1 <date> {box.shown(subject)} "
                     f"ALL&ME DB0<X> {number}")
    return lines


def odd_list(messages):
    return b"".join(served_mailbox.list_line(code, b"DL1", b"ALL&ME", b"DB0<X>",
                              str(number).encode(), subject) + b"\r\n"
                    for number, (code, subject) in enumerate(messages, 1))


# The message codes that change how a URL is read, or are no plain ASCII:
# the year character of 2027 is "\", then "#", "?", "%", ":", a blank, the
# control byte 31, "~" (126), DEL (127), byte 128, the HTML specials.
ODD_CODES = [b"\\1A0000", b"9C1#?%:", b"A1A 000", b"9C\x1f~\x7f\x80X",
             b"9C1&<>\"", b"9C1FTE1"]


def make_odd_box(scratch):
    """Boards whose names change how a URL or an HTML text is read, without
    a code page: board index line and directory on disk."""
    box = Box(os.path.join(scratch, "odd"), b"Boards")
    boards = [(b"100%", b"100%"), (b" C#", b"100%/C#"), (b"C#", b"C#"),
              (b"R&LT", b"R&LT"), (b"&COPY", b"&COPY"), (b"Q&A", b"Q&A"),
              (b"R&D", b"R&D"), (b"K\x8eSE", b"K\x8eSE"),
              (b"A\x1fB", b"A\x1fB"), (b"~\x7f\x80", b"~\x7f\x80")]
    write(os.path.join(box.root, "init.bcm"),
          b"INFOPATH Boards\r\nBOXADDRESS odd\r\nBOXHEADER Odd Box\r\n")
    write(os.path.join(box.root, "BULLETIN.BCM"),
          b"".join(line + b"\r\n" for line, _ in boards))
    parent = b""
    for line, directory in boards:
        path = parent + b"\\" + line[1:] if line.startswith(b" ") else line
        if not line.startswith(b" "):
            parent = line
        codes = ODD_CODES if directory == b"100%/C#" else [b"9C1FTE1"]
        messages = [(code, b"Subject %d of " % n + directory)
                    for n, code in enumerate(codes, 1)]
        write(os.path.join(box.info, directory, b"list.bcm"),
              odd_list(messages))
        if b"\x1f" in directory:
            continue  # a control byte: no usable name, no page
        # ASCII: a browser guesses the character set of a text file that
        # names none.
        name = directory.decode("latin-1").encode("ascii", "backslashreplace")
        for n, (code, _) in enumerate(messages, 1):
            box.add_message(directory, code,
                            b"Message %d of " % n + name + b"\r\n")
        box.pages[directory + b"/list.htm"] = board_lines(
            box, "ODD BOX - List Board " + box.shown(path), messages)
    box.pages[b"bulletin.htm"] = [
        "ODD ODD BOX - Bulletins", "Server Homepage http://localhost/",
        "100%(1)", "C#(6)", "C#(1)", "R&LT(1)", "&COPY(1)", "Q&A(1)",
        "R&D(1)", "KŽSE(1)", "A\x1fB(0)", "~\x7f€(1)"]
    return box


def make_code_page_box(scratch):
    """The code page 437 mailbox: its boards with the directories they have
    on disk, one whose name holds a byte above 127 and one with the bytes
    0x9F and 0xA0, and message files in code page 437 that end with a
    Ctrl-Z, as DOS text files do."""
    box = Box(os.path.join(scratch, "cp437"), b"Boards", "437")
    write(os.path.join(box.root, "init.bcm"),
          b"INFOPATH Boards\r\nBOXADDRESS db0muc\r\n"
          b"BOXHEADER Box M\x81nchen\r\n")
    write(os.path.join(box.root, "BULLETIN.BCM"),
          b"All\r\n M\x81NCHEN\r\n Packet\r\nNews\r\n lokal\r\n\x9f\xa0\r\n")
    messages = [(b"9C1FTE1", SUBJECT), (b"9C1FTE\x81", b"\xc9\xcd\xbb <&> "
                                        b"\xe0\xe1\xe2")]
    boards = {b"all": "ALL", b"all/M\x81nchen": "ALL\\MüNCHEN",
              b"all/PACKET": "ALL\\PACKET", b"News/Lokal": "NEWS\\LOKAL",
              b"\x9f\xa0": "ƒá"}
    for directory, path in boards.items():
        write(os.path.join(box.info, directory, b"list.bcm"),
              odd_list(messages))
        for code, subject in messages:
            box.add_message(directory, code,
                            b"Von DL1\x94: " + subject + b"\r\n\x1a")
        box.pages[directory + b"/list.htm"] = board_lines(
            box, "BOX MüNCHEN - List Board " + path, messages)
    # NEWS has no list of its own: no page, no link.
    os.makedirs(os.path.join(box.info, b"News"), exist_ok=True)
    box.pages[b"bulletin.htm"] = [
        "DB0MUC BOX MüNCHEN - Bulletins", "Server Homepage http://localhost/",
        "ALL(2)", "MüNCHEN(2) PACKET(2)", "NEWS(0) LOKAL(2)", "ƒá(2)"]
    return box


def make_latin1_box(scratch):
    """A mailbox in code page 819 (ISO 8859-1), whose byte 0x9F is the
    control character U+009F, which a page cannot show, and 0xA0 the
    no-break space, the first character after the controls."""
    box = Box(os.path.join(scratch, "cp819"), b"Boards", "819")
    write(os.path.join(box.root, "init.bcm"),
          b"INFOPATH Boards\r\nBOXADDRESS latin\r\nBOXHEADER Latin\r\n")
    write(os.path.join(box.root, "BULLETIN.BCM"), b"L\x9f\xa0\xe4\r\n")
    messages = [(b"9C1FTE1", b"Gr\xfc\xdfe \x9f\xa0")]
    write(os.path.join(box.info, b"L\x9f\xa0\xe4", b"list.bcm"),
          odd_list(messages))
    box.add_message(b"L\x9f\xa0\xe4", b"9C1FTE1", b"Gr\xfc\xdfe\r\n")
    shown = "L\ufffd\u00a0ä"
    box.pages[b"L\x9f\xa0\xe4/list.htm"] = [
        "LATIN - List Board " + shown,
        "1) DL1 <date> Grüße \ufffd\u00a0 ALL&ME DB0<X> 1"]
    box.pages[b"bulletin.htm"] = [
        "LATIN LATIN - Bulletins", "Server Homepage http://localhost/",
        shown + "(1)"]
    return box


def shown_lines(text):
    """Chromium's innerText, a line per list entry, blanks collapsed."""
    lines = []
    for line in text.split("\n"):
        line = re.sub(r"[ \t\u00a0]+", " ", line).strip()
        if line:
            lines.append(line)
    return lines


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
        address and HTTP status. A file that Chromium would download
        rather than show fails."""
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


def path_below(base, url):
    """The file's path below the base URL, as bytes on disk."""
    return urllib.parse.unquote_to_bytes(url[len(base):])


def check_in_browser(browser, base, box, label):
    """Loads the index page and, by its links as Chromium resolves them,
    every board page and message file; compares what each shows."""
    reached = set()
    queue = [base + "bulletin.htm"]
    while queue:
        url = queue.pop(0)
        address, status = browser.load(url)
        if status != 200:
            fail(f"{label}: {url} is broken in Chromium (HTTP {status})")
        path = path_below(base, address)
        if not address.startswith(base) or path in reached:
            fail(f"{label}: Chromium reached {address} from {url}")
        reached.add(path)
        if path in box.messages:
            kind, shown = browser.evaluate(
                "[document.contentType, document.body.innerText]")
            if kind != "text/plain" or shown != box.messages[path]:
                fail(f"{label}: Chromium shows {address} as {kind} "
                     f"{shown!r} instead of {box.messages[path]!r}")
            continue
        if path not in box.pages:
            fail(f"{label}: Chromium reached {address}, no page of the box")
        shown = shown_lines(browser.evaluate("document.body.innerText"))
        wanted = shown_lines("\n".join(box.pages[path]))
        if path != b"bulletin.htm":
            # The date of a message is the decoder's, tested elsewhere.
            shown = [re.sub(r" \d+\.\d+\.\d{4} \d+:\d+:\d+ ", " <date> ", line)
                     for line in shown]
        if shown != wanted:
            fail(f"{label}: Chromium shows {address} as\n  " +
                 "\n  ".join(map(repr, shown)) + "\ninstead of\n  " +
                 "\n  ".join(map(repr, wanted)))
        for link in browser.evaluate("Array.from(document.links, a => a.href)"):
            if link.startswith(base) and link not in queue and \
               path_below(base, link) not in reached:
                queue.append(link)
    missing = (set(box.pages) | set(box.messages)) - reached
    if missing:
        fail(f"{label}: no link in Chromium leads to {sorted(missing)}")


def check_with_wget(scratch, base, box, label):
    """`wget --spider -r` from the index page: every page and message file
    is reached, and no link is broken."""
    work = tempfile.mkdtemp(dir=scratch)
    run = subprocess.run(
        ["wget", "--spider", "-r", "-l", "4", "--no-parent", "-nv",
         "--no-proxy", "-e", "robots=off", base + "bulletin.htm"],
        cwd=work, capture_output=True, text=True, errors="replace",
        timeout=TIMEOUT)
    log = run.stdout + run.stderr
    if "Found no broken links." not in log:
        fail(f"{label}: wget finds broken links:\n{log}")
    reached = {path_below(base, u) for u in
               re.findall(r"URL: ?(\S+) (?:200 OK|\[)", log)
               if u.startswith(base)}
    missing = (set(box.pages) | set(box.messages)) - reached
    if missing:
        fail(f"{label}: wget did not reach {sorted(missing)}:\n{log}")


def check_without_slash(base, label):
    """/boards without its slash leads to /boards/ and its index page."""
    address = urllib.request.urlopen(base[:-1], timeout=TIMEOUT).geturl()
    if address != base:
        fail(f"{label}: {base[:-1]} leads to {address}")


def check_backslashes(base, label):
    """In the odd mailbox, a backslash between a board and its sub-board,
    sent as it is (as curl does) or as %5C (or %5c), goes to the slash, the
    rest of the request as it was sent; one of a name stays."""
    host = urllib.parse.urlsplit(base)
    for sent, location in (
            ("100%25\\C%23/list.htm", "100%25/C%23/list.htm"),
            ("100%25\\C%23/%5C1A0000", "100%25/C%23/%5C1A0000"),
            ("100%25%5cC%23/%5C1A0000?x=%5C/", "100%25/C%23/%5C1A0000?x=%5C/"),
            ("100%25/C%23/%5C1A0000", None)):
        connection = http.client.HTTPConnection(host.hostname, host.port,
                                                timeout=TIMEOUT)
        connection.request("GET", host.path + sent)
        reply = connection.getresponse()
        reply.read()
        connection.close()
        got = reply.getheader("Location")
        if location is None:
            if reply.status != 200:
                fail(f"{label}: {sent} answers {reply.status} {got}")
        elif reply.status != 301 or got != base + location:
            fail(f"{label}: {sent} answers {reply.status} {got} instead of "
                 f"a redirect to {base + location}")


def snippet_for(source, name, box, replacements):
    """The shipped snippet `name` for `box`: its INFOPATH directory, and
    with a code page the lines for it taken in."""
    with open(os.path.join(source, "packaging", name)) as f:
        snippet = f.read()
    snippet = snippet.replace("/srv/mailbox/boards/",
                              os.fsdecode(box.info) + "/")
    if box.code_page:
        for old, new in replacements:
            if old not in snippet:
                fail(f"packaging/{name} has no line {old!r}")
            snippet = snippet.replace(old, new.replace("437", box.code_page))
    return snippet


def wait_until_served(proc, bases, log, server):
    reason = served_mailbox.wait_until_served(proc, bases, TIMEOUT)
    if reason:
        fail(f"{server} {reason}: " + open(log).read())


def start_nginx(program, scratch, source, boxes):
    """nginx on free loopback ports, one server per mailbox, each with the
    shipped snippet for its INFOPATH directory, and the charset maps that
    the program prints. Gives the process and the base URLs."""
    temp = os.path.join(scratch, "nginx")
    os.makedirs(temp)
    servers = ""
    bases = []
    maps = ""
    for box in boxes:
        if box.code_page:
            map_path = os.path.join(temp, f"cp{box.code_page}.conf")
            run = subprocess.run(
                [program, "--print-charset-map", box.code_page],
                capture_output=True, timeout=TIMEOUT)
            if run.returncode != 0:
                fail(f"--print-charset-map {box.code_page} exited with "
                     f"{run.returncode}: {run.stderr.decode(errors='replace')}")
            with open(map_path, "wb") as f:
                f.write(run.stdout)
            maps += f"  include {map_path};\n"
        port = served_mailbox.free_port()
        snippet_path = os.path.join(temp, f"snippet-{port}.conf")
        with open(snippet_path, "w") as f:
            f.write(snippet_for(source, "nginx.conf", box, [
                ("#charset utf-8;", "charset utf-8;"),
                ("#source_charset cp437;", "source_charset cp437;")]))
        servers += (f"  server {{ listen 127.0.0.1:{port}; "
                    f"include {snippet_path}; }}\n")
        bases.append(f"http://127.0.0.1:{port}/boards/")
    config = os.path.join(temp, "nginx.conf")
    with open(config, "w") as f:
        f.write(f"""daemon off;
worker_processes 1;
pid {temp}/nginx.pid;
error_log {temp}/error.log;
events {{ worker_connections 64; }}
http {{
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log {temp}/access.log;
  client_body_temp_path {temp}/body;
  proxy_temp_path {temp}/proxy;
  fastcgi_temp_path {temp}/fastcgi;
  uwsgi_temp_path {temp}/uwsgi;
  scgi_temp_path {temp}/scgi;
{maps}{servers}}}
""")
    proc = subprocess.Popen(["nginx", "-c", config, "-p", temp, "-e",
                             os.path.join(temp, "error.log")],
                            stdin=subprocess.DEVNULL)
    wait_until_served(proc, bases, os.path.join(temp, "error.log"), "nginx")
    return proc, bases


def start_apache(scratch, source, boxes):
    """Apache on free loopback ports, one virtual host per mailbox. The
    first mailbox's snippet stands at server level, as a2enconf puts it,
    and its virtual host has none of its own; each other one's stands in its
    virtual host. Gives the process and the base URLs."""
    temp = os.path.join(scratch, "apache")
    os.makedirs(temp)
    modules = "".join(
        f"LoadModule {name}_module {APACHE_MODULES}/mod_{name}.so\n"
        for name in ("mpm_event", "authz_core", "mime", "alias", "dir",
                     "rewrite", "headers", "charset_lite"))
    account = "User nobody\nGroup nogroup\n" if os.geteuid() == 0 else ""
    listens = ""
    hosts = ""
    bases = []
    server_level = ""
    for number, box in enumerate(boxes):
        port = served_mailbox.free_port()
        snippet_path = os.path.join(temp, f"snippet-{port}.conf")
        with open(snippet_path, "w") as f:
            f.write(snippet_for(source, "apache.conf", box, [
                ("#CharsetSourceEnc CP437", "CharsetSourceEnc CP437"),
                ("#CharsetDefault UTF-8", "CharsetDefault UTF-8"),
                ("#AddDefaultCharset UTF-8", "AddDefaultCharset UTF-8")]))
        listens += f"Listen 127.0.0.1:{port}\n"
        if number == 0:
            server_level = f"Include {snippet_path}\n"
            own = ""
        else:
            own = f"    Include {snippet_path}\n"
        hosts += (f"<VirtualHost 127.0.0.1:{port}>\n"
                  f"    ServerName box{number}.example\n{own}"
                  "</VirtualHost>\n")
        bases.append(f"http://127.0.0.1:{port}/boards/")
    config = os.path.join(temp, "apache2.conf")
    with open(config, "w") as f:
        f.write(f"""ServerRoot {temp}
DefaultRuntimeDir {temp}
PidFile {temp}/apache2.pid
ErrorLog {temp}/error.log
LogLevel warn
ServerName localhost
{modules}{account}TypesConfig /etc/mime.types
{listens}<Directory />
    AllowOverride None
    Require all denied
</Directory>
{server_level}{hosts}""")
    proc = subprocess.Popen(["apache2", "-f", config, "-DFOREGROUND"],
                            stdin=subprocess.DEVNULL)
    wait_until_served(proc, bases, os.path.join(temp, "error.log"), "Apache")
    return proc, bases


def stop(proc, stop_signal):
    proc.send_signal(stop_signal)
    try:
        proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def convert(program, box, scratch):
    config = os.path.join(scratch, os.path.basename(box.root) + ".conf")
    with open(config, "w") as f:
        f.write(box.config())
    with open("/dev/zero", "rb") as keyboard:  # never presses Escape
        run = subprocess.run([program, "--config", config], cwd=box.root,
                             stdin=keyboard, capture_output=True,
                             timeout=TIMEOUT)
    if run.returncode != 0:
        fail(f"the run in {box.root} exited with {run.returncode}: "
             f"{run.stderr.decode(errors='replace')}")


def check_example_pages(example):
    """The default mode's pages are byte for byte the earlier program's."""
    golden = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "example_pages")
    for folder, _, names in os.walk(golden):
        for name in names:
            if not name.endswith(".htm"):
                continue
            relative = os.path.relpath(os.path.join(folder, name), golden)
            with open(os.path.join(folder, name), "rb") as f:
                wanted = f.read()
            with open(os.path.join(example.info, relative.encode()), "rb") as f:
                if f.read() != wanted:
                    fail(f"the example's {relative} is not as before")


def check_ascii(box):
    for page in box.pages:
        with open(os.path.join(box.info, page), "rb") as f:
            if any(byte > 127 for byte in f.read()):
                fail(f"{box.info}/{page} is not ASCII")


def main():
    if len(sys.argv) != 3:
        fail(__doc__.rsplit("Usage: ", 1)[1])
    program, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    missing = [t for t in ("nginx", "chromium", "wget") if not shutil.which(t)]
    if missing:
        print(f"reader_test: skipped: {', '.join(missing)} not installed "
              "(apt-get install nginx chromium wget)")
        return SKIP
    apache = shutil.which("apache2") and os.path.isdir(APACHE_MODULES)
    if not apache:
        print("reader_test: apache2 not installed (apt-get install apache2): "
              "the pages are served by nginx alone")

    scratch = tempfile.mkdtemp(prefix="boardbook-readers.")
    servers = []
    browser = None
    try:
        os.chmod(scratch, 0o755)
        example = make_example_box(scratch, source)
        boxes = [make_odd_box(scratch), example, make_code_page_box(scratch),
                 make_latin1_box(scratch)]
        for box in boxes:
            convert(program, box, scratch)
            box.add_backgrounds()
        check_example_pages(example)
        for box in boxes:
            if box.code_page:
                check_ascii(box)

        nginx, nginx_bases = start_nginx(program, scratch, source, boxes)
        servers.append((nginx, signal.SIGQUIT))
        served = [("nginx", nginx_bases)]
        if apache:
            apache_proc, apache_bases = start_apache(scratch, source, boxes)
            servers.append((apache_proc, signal.SIGTERM))
            served.append(("Apache", apache_bases))
        browser = Browser(scratch)
        for server, bases in served:
            for box, base in zip(boxes, bases):
                label = f"{os.path.basename(box.root)} by {server}"
                check_in_browser(browser, base, box, label)
                check_with_wget(scratch, base, box, label)
                check_without_slash(base, label)
            check_backslashes(bases[0], f"odd by {server}")
    finally:
        if browser:
            browser.close()
        for proc, stop_signal in servers:
            stop(proc, stop_signal)
        shutil.rmtree(scratch, ignore_errors=True)
    print("reader_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
