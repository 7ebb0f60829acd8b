#!/usr/bin/env python3
"""The feeds of real runs against the lists they come from.

Converts the bundled example (FEED 3, no code page) and a mailbox in code
page 437 with 5,000 messages (FEED 30, CODEPAGE 437, TIMEZONE
Europe/Berlin), each with its settings in a configuration file, then:

- checks every feed as its readers meet it (check_feed.py: xmllint, RFC
  4287, feedparser);
- compares every feed with what its list says it must hold: the feeds of
  exactly the boards that got a page, the entries' number, order, titles,
  links, ids, times (with the zone's offset on either side of a change of
  the clocks) and content, the mailbox's feed of the newest of all boards,
  and one warning for each board with messages left out;
- re-runs over the unchanged lists, which leave every file as it was (the
  same inode and time of change), then adds one message, newer than all,
  to one board, which changes exactly that board's page and feed and the
  index page and its feed; and empties a list, which takes its page and
  its feed away.

Exits with 77 (a skipped test) when xmllint or feedparser is missing.

Usage: feed_lists_test.py PROGRAM SOURCE_DIR
"""
import os
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_feed  # noqa: E402
import feed_mailbox  # noqa: E402

ATOM = check_feed.ATOM
BASE = "https://box.example.org/boards/"


def fail(message):
    print("feed_lists_test: " + message, file=sys.stderr)
    sys.exit(1)


def text_of(element, name):
    found = element.find(ATOM + name)
    return None if found is None else (found.text or "").strip(" \t")


def compare(path, expected):
    """Faults of the feed at `path` against `expected` (see feed_mailbox)."""
    faults = check_feed.check_feed(path)
    feed = ElementTree.parse(path).getroot()
    for name in ("title", "id", "updated"):
        if text_of(feed, name) != expected[name]:
            faults.append(f"{name} {text_of(feed, name)!r}, not "
                          f"{expected[name]!r}")
    author = feed.find(ATOM + "author/" + ATOM + "name")
    if author is None or author.text != expected["author"]:
        faults.append(f"author {author is not None and author.text!r}")
    links = {l.get("rel"): l.get("href") for l in feed.findall(ATOM + "link")}
    for rel in ("alternate", "self"):
        if links.get(rel) != expected[rel]:
            faults.append(f"link rel={rel} {links.get(rel)!r}, not "
                          f"{expected[rel]!r}")
    entries = feed.findall(ATOM + "entry")
    if len(entries) != len(expected["entries"]):
        faults.append(f"{len(entries)} entries, not {len(expected['entries'])}")
    for number, (entry, wanted) in enumerate(zip(entries, expected["entries"]),
                                             1):
        got = {"title": text_of(entry, "title"),
               "link": entry.find(ATOM + "link").get("href"),
               "id": text_of(entry, "id"),
               "updated": text_of(entry, "updated"),
               "content": text_of(entry, "content")}
        category = entry.find(ATOM + "category")
        got["category"] = None if category is None else category.get("term")
        for key, value in got.items():
            if value != wanted[key]:
                faults.append(f"entry {number}: {key} {value!r}, not "
                              f"{wanted[key]!r}")
    return faults


def feeds_on_disk(box):
    found = []
    for folder, _, names in os.walk(box.info()):
        found += [os.path.join(folder, n) for n in names if n.endswith(b".atom")]
    return sorted(found)


def check_feeds(box, label):
    """Every feed of `box` against its lists."""
    wanted = {box.info(board.directory, b"list.atom"): box.board_feed(BASE, board)
              for board in box.feed_boards()}
    wanted[box.info(b"bulletin.atom")] = box.mailbox_feed(BASE)
    if feeds_on_disk(box) != sorted(wanted):
        fail(f"{label}: the feeds on disk are {feeds_on_disk(box)}, not "
             f"{sorted(wanted)}")
    for path, expected in wanted.items():
        faults = compare(path, expected)
        if faults:
            fail(f"{label}: {path.decode(errors='replace')}:\n  " +
                 "\n  ".join(faults))


def convert(program, box, config, label):
    run = box.convert(program, config)
    if run.returncode != 0:
        fail(f"{label}: the run exited with {run.returncode}: "
             f"{run.stderr.decode(errors='replace')}")
    warnings = [l for l in run.stderr.split(b"\n") if b"warning:" in l]
    if warnings != box.warnings():
        fail(f"{label}: the warnings are {warnings}, not {box.warnings()}")


def state_of(box):
    """Each file below INFOPATH: its inode, time of change and bytes."""
    state = {}
    for folder, _, names in os.walk(box.info()):
        for name in names:
            path = os.path.join(folder, name)
            status = os.stat(path)
            with open(path, "rb") as f:
                state[path] = (status.st_ino, status.st_mtime_ns, f.read())
    return state


def changed(before, after):
    return sorted(p for p in set(before) | set(after)
                  if before.get(p) != after.get(p))


def main():
    if len(sys.argv) != 3:
        fail(__doc__.rsplit("Usage: ", 1)[1])
    program, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    if shutil.which("xmllint") is None:
        print("feed_lists_test: skipped: xmllint is missing (libxml2-utils)")
        return 77
    try:
        import feedparser  # noqa: F401
    except ImportError:
        print("feed_lists_test: skipped: feedparser is missing "
              "(python3-feedparser)")
        return 77

    scratch = tempfile.mkdtemp(prefix="boardbook-feeds.")
    try:
        example = feed_mailbox.example_box(os.path.join(scratch, "example"),
                                           source)
        config = os.path.join(scratch, "example.conf")
        with open(config, "w") as f:
            f.write("# the example with feeds\n" + example.config(BASE))
        convert(program, example, config, "example")
        check_feeds(example, "example")

        box = feed_mailbox.code_page_box(os.path.join(scratch, "cp437"))
        box.write()
        # Pages and feeds of boards that have none now: no list, an empty
        # one.
        for board in (b"News", b"dx"):
            for name in (b"list.htm", b"list.atom"):
                with open(box.info(board, name), "wb") as f:
                    f.write(b"of a run before")
        config = os.path.join(scratch, "cp437.conf")
        with open(config, "w") as f:
            f.write("CODEPAGE 437\n" + box.config(BASE))
        convert(program, box, config, "cp437")
        check_feeds(box, "cp437")

        before = state_of(box)
        convert(program, box, config, "cp437, unchanged")
        if changed(before, state_of(box)):
            fail(f"a re-run changed {changed(before, state_of(box))}")

        packet = next(b for b in box.boards if b.path == b"ALL\\PACKET")
        newest = feed_mailbox.list_line(b"ZCVNTT1", b"DK2XY", b"ALL",
                                        b"DB0ABC", b"7", b"Neu: Relais")
        packet.lines.append(newest)
        box.write_list(packet)
        convert(program, box, config, "cp437, one message more")
        wanted = sorted([box.info(b"all/PACKET", n)
                         for n in (b"list.bcm", b"list.htm", b"list.atom")] +
                        [box.info(n) for n in (b"bulletin.atom", b"bulletin.htm")])
        if changed(before, state_of(box)) != sorted(wanted):
            fail(f"one new message changed {changed(before, state_of(box))}, "
                 f"not {sorted(wanted)}")
        check_feeds(box, "cp437, one message more")
        if box.mailbox_feed(BASE)["entries"][0]["id"] != BASE + "ALL/PACKET/ZCVNTT1":
            fail("the new message is not the mailbox's newest")

        packet.lines = []
        box.write_list(packet)
        convert(program, box, config, "cp437, a list emptied")
        check_feeds(box, "cp437, a list emptied")
        if os.path.exists(box.info(b"all/PACKET", b"list.htm")):
            fail("the emptied list's page is still there")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("feed_lists_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
