"""Mailboxes with feeds for the feed tests, and what their feeds must hold.

The expected feeds are worked out here from the lists alone, apart from the
converter: the message codes decoded by their rules, the newest chosen by
sorting, the times placed in their zone by Python's zoneinfo, the texts
decoded by Python's codecs and the links encoded by urllib.
"""
import datetime
import os
import random
import subprocess
import urllib.parse
import sys
import zoneinfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
from served_mailbox import list_line  # noqa: E402,F401

TIMEOUT = 120
LINK_SAFE = "/-._~!$&'()*+,;=:@"  # what a URL's path holds as it is


def digit_value(byte):
    return byte - 48 if 48 <= byte <= 57 else byte - 55


def code_time(code):
    """The wall clock date and time of a message code, or None when it is
    no real one."""
    if len(code) < 6:
        return None
    year, month, day, hour, half_minute, quarter = (
        digit_value(b) for b in code[:6])
    second = 4 * quarter
    carry = 0
    if second > 59:
        second -= 60
        carry = 1
    minute = 2 * half_minute + carry
    try:
        return datetime.datetime(year + 1990, month, day, hour, minute, second)
    except ValueError:
        return None


def code_of(time):
    """The message code of `time` (its seconds a multiple of 4), written
    with digits and capitals, and a seventh character."""
    def char(value):
        return b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value:value + 1]
    quarter = time.second // 4 + (15 if time.minute % 2 else 0)
    return (char(time.year - 1990) + char(time.month) + char(time.day) +
            char(time.hour) + char(time.minute // 2) + char(quarter) + b"1")


def shown(text, codec):
    """What a reader sees of the mailbox's bytes `text`: the code page's
    characters, control bytes as U+FFFD; without the blanks around it."""
    chars = []
    for byte in text:
        if byte == 9 or 32 <= byte < 127:
            chars.append(chr(byte))
        elif byte < 32 or byte == 127:
            chars.append("\ufffd")
        else:
            try:
                chars.append(bytes([byte]).decode(codec))
            except UnicodeDecodeError:
                chars.append("\ufffd")
    return "".join(chars).strip(" \t")


def url(base, path):
    """The URL of `path` (bytes, "\\" or "/" between names) below `base`."""
    return base + urllib.parse.quote(path.replace(b"\\", b"/"), safe=LINK_SAFE)


def rfc3339(wall, zone):
    """The instant a wall clock time stands for in `zone` (a repeated time
    at its first instant, a skipped one as late as the skip), and its RFC
    3339 text."""
    instant = wall.replace(tzinfo=zone, fold=0).astimezone(datetime.timezone.utc)
    local = instant.astimezone(zone)
    offset = local.utcoffset()
    if offset.total_seconds() % 60:
        return instant, instant.strftime("%Y-%m-%dT%H:%M:%SZ")
    minutes = int(offset.total_seconds()) // 60
    sign = "+" if minutes >= 0 else "-"
    return instant, (local.strftime("%Y-%m-%dT%H:%M:%S") +
                     f"{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}")


class Board:
    """A board of a mailbox: its path as the board index names it, its
    directory as on disk below INFOPATH, its list lines (None: no list)."""

    def __init__(self, path, directory, lines):
        self.path = path
        self.directory = directory
        self.lines = lines

    def dated(self):
        """(time, line number, line) of each line whose code is a date."""
        return [(code_time(line[:7]), number, line)
                for number, line in enumerate(self.lines or [], 1)
                if code_time(line[:7]) is not None]

    def undated(self):
        return len(self.lines or []) - len(self.dated())


class Box:
    """A mailbox to convert: its files, its boards and its feed settings."""

    def __init__(self, root, infopath, settings, board_index, boards, codec,
                 count, zone):
        self.root = root
        self.infopath = infopath
        self.settings = settings
        self.board_index = board_index
        self.boards = boards
        self.codec = codec
        self.count = count
        self.zone = zone

    def info(self, *names):
        return os.path.join(self.root.encode(), self.infopath, *names)

    def write(self):
        os.makedirs(self.root, exist_ok=True)
        with open(os.path.join(self.root, "init.bcm"), "wb") as f:
            f.write(self.settings)
        with open(os.path.join(self.root, "BULLETIN.BCM"), "wb") as f:
            f.write(self.board_index)
        for board in self.boards:
            os.makedirs(self.info(board.directory), exist_ok=True)
            if board.lines is not None:
                self.write_list(board)

    def write_list(self, board):
        with open(self.info(board.directory, b"list.bcm"), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in board.lines))

    def config(self, base):
        return (f"FEED {self.count}\nBASEURL {base}\n"
                f"TIMEZONE {self.zone.key}\n")

    def convert(self, program, config_path):
        with open("/dev/zero", "rb") as keyboard:
            return subprocess.run([program, "--config", config_path],
                                  cwd=self.root, stdin=keyboard,
                                  capture_output=True, timeout=TIMEOUT)

    def feed_boards(self):
        """The boards that get a page, in the order of the board index."""
        return [b for b in self.boards if b.lines]

    def title(self, board=None):
        header = self.setting(b"BOXHEADER")
        if board is None:
            return shown(self.setting(b"BOXADDRESS") + b" " + header +
                         b" - Bulletins", self.codec)
        return shown(header + b" - List Board " + board.path, self.codec)

    def setting(self, key):
        for line in self.settings.split(b"\r\n"):
            if line.upper().startswith(key + b" "):
                return line[len(key) + 1:].upper()
        return b""

    def author(self):
        return shown(self.setting(b"BOXADDRESS") + b" " +
                     self.setting(b"BOXHEADER"), self.codec)

    def entry(self, base, board, dated, in_mailbox):
        time, _, line = dated
        instant, updated = rfc3339(time, self.zone)
        code = line[:7]
        title = shown(line[78:116], self.codec)
        if in_mailbox:
            title = shown(board.path, self.codec) + ": " + title
        columns = [line[8:14], line[24:37], line[38:50], line[51:54]]
        content = shown(b"  ".join(columns), self.codec)
        return {"title": title,
                "link": url(base, board.directory + b"/" + code),
                "id": url(base, board.path + b"/" + code),
                "updated": updated, "instant": instant, "content": content,
                "category": shown(board.path, self.codec) if in_mailbox else None}

    def board_feed(self, base, board):
        """What the feed of `board` must hold."""
        newest = sorted(board.dated(), key=lambda d: (d[0], d[1]),
                        reverse=True)[:self.count]
        return self.feed(base, self.title(board),
                         url(base, board.path + b"/list.atom"),
                         url(base, board.directory + b"/list.htm"),
                         url(base, board.directory + b"/list.atom"),
                         [self.entry(base, board, d, False) for d in newest])

    def mailbox_feed(self, base):
        chosen = []
        for order, board in enumerate(self.feed_boards()):
            for dated in board.dated():
                chosen.append(((dated[0], order, dated[1]), board, dated))
        chosen.sort(key=lambda c: c[0], reverse=True)
        return self.feed(base, self.title(), url(base, b"bulletin.atom"),
                         url(base, b"bulletin.htm"), url(base, b"bulletin.atom"),
                         [self.entry(base, board, dated, True)
                          for _, board, dated in chosen[:self.count]])

    def feed(self, base, title, identifier, page, itself, entries):
        latest = max((e["instant"] for e in entries), default=None)
        updated = ("1970-01-01T00:00:00Z" if latest is None else
                   next(e["updated"] for e in entries
                        if e["instant"] == latest))
        return {"title": title, "author": self.author(), "id": identifier,
                "updated": updated, "alternate": page, "self": itself,
                "entries": entries}

    def warnings(self):
        """The warnings of the boards whose messages are left out."""
        lines = []
        for board in self.feed_boards():
            n = board.undated()
            if n:
                reported = b"".join(
                    bytes([c]) if 32 <= c < 127 else b"\\x%02x" % c
                    for c in board.path)
                lines.append(
                    b"boardbook2html: warning: board " + reported + b": " +
                    str(n).encode() +
                    (b" message left out of the feeds: its message code is"
                     if n == 1 else
                     b" messages left out of the feeds: their message codes "
                     b"are") + b" no real date and time")
        return lines


def example_box(root, source):
    """The bundled example, copied to `root`."""
    import shutil
    shutil.copytree(os.path.join(source, "example"), root)
    boards = []
    with open(os.path.join(root, "BULLETIN.BCM"), "rb") as f:
        index = f.read()
    parent = None
    for line in index.split(b"\r\n"):
        if not line or line.startswith(b";"):
            continue
        name = line.split()[0].upper()
        if line.startswith(b" "):
            path, directory = parent + b"\\" + name, parent + b"/" + name
        else:
            parent = name
            path, directory = name, name
        if b"TMP" in (parent, name):
            continue
        lines = None
        for list_name in (b"list.bcm", b"LIST.BCM"):
            list_path = os.path.join(root.encode(), b"boards", directory,
                                     list_name)
            if os.path.exists(list_path):
                with open(list_path, "rb") as f:
                    lines = [l for l in f.read().split(b"\r\n") if l]
        boards.append(Board(path, directory, lines))
    with open(os.path.join(root, "init.bcm"), "rb") as f:
        settings = f.read()
    return Box(root, b"boards", settings, index, boards, "cp1252", 3,
               zoneinfo.ZoneInfo("Europe/Berlin"))


SUBJECT_BYTES = (b"Gr\x81\xe1e aus M\x81nchen \x84\x94 \xc4\xc4 & <b> \"q\" "
                 b"\x01\x1b\t\x7f \xe0\xe1\xe2 ")


def code_page_box(root, messages=5000, seed=24):
    """A mailbox in code page 437 with `messages` messages over five boards,
    directories spelled in mixed case and one with a byte above 127, every
    list in another order; a few codes are no real date, a few times are
    equal, and the newest messages of two boards fall on the days of 2025
    whose clocks went forward and back in Europe/Berlin."""
    rng = random.Random(seed)
    zone = zoneinfo.ZoneInfo("Europe/Berlin")

    def line(time=None, code=None):
        words = [rng.choice([b"Antenne", b"Relais", b"QSL", b"Treffen",
                             b"Funk", b"Wetter"]) for _ in range(3)]
        start = rng.randrange(len(SUBJECT_BYTES) - 12)
        subject = b" ".join(words) + b" " + SUBJECT_BYTES[start:start + 12]
        return list_line(code or code_of(time), b"DL\x94" + b"ABC"[rng.randrange(3):][:1],
                         b"ALL&\x81", b"DB0<\xe1>", str(rng.randrange(999)).encode(),
                         subject)

    def any_time():
        return datetime.datetime(1995, 1, 1) + datetime.timedelta(
            seconds=4 * rng.randrange(30 * 365 * 86400 // 4))

    # Month 0, day 35, hour 24, minute 60, February 30, second 60.
    undated_codes = [b"90A0001", b"9CZ0001", b"9C1O001", b"9C1FU01",
                     b"92U0001", b"9C1FTU1"]
    lists = [[line(code=code) for code in rng.sample(undated_codes, 2)]
             for _ in range(5)]
    # The spring day: 01:30 to 03:26 wall clock, 02:xx skipped (MüNCHEN).
    spring = datetime.datetime(2025, 3, 30, 1, 30)
    lists[1] += [line(spring + datetime.timedelta(minutes=4 * i))
                 for i in range(30)]
    # The autumn day: 01:00 to 03:57, 02:xx twice (LOKAL and WETTER).
    autumn = datetime.datetime(2025, 10, 26, 1, 0)
    for board, offset in ((3, 0), (4, 3)):
        lists[board] += [
            line(autumn + datetime.timedelta(minutes=6 * i + offset))
            for i in range(30)]
    # Equal times: LOKAL's newest in WETTER too, and a time twice in ALL.
    lists[4].append(lists[3][-1][:7] + lists[4][-1][7:])
    tie = code_of(any_time())
    lists[0] += [line(code=tie), line(code=tie[:6] + b"2")]
    sizes = [messages - 3600, 1000, 1000, 1000, 600]
    for lines, size in zip(lists, sizes):
        lines += [line(any_time()) for _ in range(size - len(lines))]
    lists[1].sort(key=lambda l: code_time(l[:7]) or datetime.datetime.min)
    lists[2].sort(key=lambda l: code_time(l[:7]) or datetime.datetime.min,
                  reverse=True)
    rng.shuffle(lists[0])

    boards = [Board(b"ALL", b"all", lists[0]),
              Board(b"ALL\\M\x81NCHEN", b"all/M\x81nchen", lists[1]),
              Board(b"ALL\\PACKET", b"all/PACKET", lists[2]),
              Board(b"NEWS", b"News", None),
              Board(b"NEWS\\LOKAL", b"News/Lokal", lists[3]),
              Board(b"WETTER", b"Wetter", lists[4]),
              Board(b"DX", b"dx", [])]
    index = (b"All\r\n M\x81NCHEN\r\n Packet\r\nNews\r\n lokal\r\nWetter\r\n"
             b"dx\r\n")
    settings = (b"INFOPATH Boards\r\nBOXADDRESS db0muc\r\n"
                b"BOXHEADER Box M\x81nchen\r\n")
    return Box(root, b"Boards", settings, index, boards, "cp437", 30, zone)
