#!/usr/bin/env python3
"""Checks Atom feeds as their readers meet them.

Usage: check_feed.py FEED...

Each feed must be well-formed XML (xmllint --noout), ASCII with no entity
but XML's own, meet the rules of RFC 4287 for the elements that the
converter writes (section 4.1: the children that feed and entry must have,
an author, RFC 3339 dates, absolute IRIs; a link to itself), have as its
updated time its newest entry's, and parse in feedparser without its error
flag. Prints what is wrong and exits with 1; exits with 77 when xmllint or
feedparser is missing.
"""
import datetime
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ATOM = "{http://www.w3.org/2005/Atom}"
RFC3339 = re.compile(
    r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)\Z")
ABSOLUTE_IRI = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*:\S+\Z")
NAMED_ENTITY = re.compile(rb"&(?!(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);)")


def instant(text):
    """The instant of an RFC 3339 date and time."""
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


def children(element, name):
    return element.findall(ATOM + name)


def check_one_each(element, names, where, faults):
    for name in names:
        count = len(children(element, name))
        if count != 1:
            faults.append(f"{where}: {count} {name} elements, not one")


def check_date(element, where, faults):
    for updated in children(element, "updated"):
        if not RFC3339.match(updated.text or ""):
            faults.append(f"{where}: updated {updated.text!r} is no RFC 3339 date")
            return None
        return instant(updated.text)
    return None


def check_iri(text, what, faults):
    if not ABSOLUTE_IRI.match(text or ""):
        faults.append(f"{what} {text!r} is no absolute IRI")


def check_feed(path):
    faults = []
    with open(path, "rb") as feed_file:
        data = feed_file.read()
    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True,
                          text=True)
    if lint.returncode != 0:
        faults.append("xmllint: " + lint.stderr.strip())
        return faults
    if any(byte > 127 for byte in data):
        faults.append("a byte above 127")
    if NAMED_ENTITY.search(data):
        faults.append("an entity that XML does not define")

    feed = ElementTree.fromstring(data)
    if feed.tag != ATOM + "feed":
        return faults + [f"the root element is {feed.tag}, not an Atom feed"]
    check_one_each(feed, ["id", "title", "updated"], "feed", faults)
    feed_updated = check_date(feed, "feed", faults)
    authors = children(feed, "author")
    if len(authors) != 1 or len(children(authors[0], "name")) != 1:
        faults.append("feed: no author with one name")
    for identifier in children(feed, "id"):
        check_iri(identifier.text, "feed id", faults)
    links = {link.get("rel", "alternate"): link for link in children(feed, "link")}
    for rel in ("alternate", "self"):
        if rel not in links:
            faults.append(f"feed: no link rel={rel}")
        else:
            check_iri(links[rel].get("href"), f"feed link rel={rel}", faults)
    if "self" in links and links["self"].get("type") != "application/atom+xml":
        faults.append("feed: the self link is not of type application/atom+xml")

    newest = None
    for number, entry in enumerate(children(feed, "entry"), 1):
        where = f"entry {number}"
        check_one_each(entry, ["id", "title", "updated", "link", "content"],
                       where, faults)
        for identifier in children(entry, "id"):
            check_iri(identifier.text, where + " id", faults)
        for link in children(entry, "link"):
            check_iri(link.get("href"), where + " link", faults)
        for content in children(entry, "content"):
            if content.get("type") != "text":
                faults.append(where + ": content not of type text")
        updated = check_date(entry, where, faults)
        if updated is not None and (newest is None or updated > newest):
            newest = updated
    if newest is None:
        newest = instant("1970-01-01T00:00:00Z")
    if feed_updated is not None and feed_updated != newest:
        faults.append(f"feed: updated {feed_updated}, its newest entry {newest}")

    import feedparser
    parsed = feedparser.parse(data)
    if parsed.bozo:
        faults.append(f"feedparser: {parsed.bozo_exception}")
    elif len(parsed.entries) != len(children(feed, "entry")):
        faults.append(f"feedparser: {len(parsed.entries)} entries")
    return faults


def main():
    if shutil.which("xmllint") is None:
        print("xmllint is missing (Debian package libxml2-utils)")
        return 77
    try:
        import feedparser  # noqa: F401
    except ImportError:
        print("feedparser is missing (Debian package python3-feedparser)")
        return 77
    status = 0
    for path in sys.argv[1:]:
        for fault in check_feed(path):
            print(f"{path}: {fault}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
