"""What the tests that serve a mailbox's pages share: list lines to lay a
mailbox with, and the wait for a web server on a free loopback port."""

import socket
import time
import urllib.error
import urllib.request


def list_line(code, sender, reader, route, size, subject):
    """A list line with its fields at their columns (the others hold "#")."""
    def padded(text, width):
        return (text + b" " * width)[:width]
    return (padded(code, 7) + b"#" + padded(sender, 6) + b"#" * 10 +
            padded(reader, 13) + b"#" + padded(route, 12) + b"#" +
            padded(size, 3) + b"#" * 24 + padded(subject, 38))


def free_port():
    """A loopback port that nobody listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until_served(proc, bases, timeout):
    """Waits until every URL of `bases` serves its bulletin.htm; the reason
    why not, or None, when the server `proc` ends or `timeout` seconds
    pass first."""
    deadline = time.monotonic() + timeout
    for base in bases:
        while True:
            try:
                urllib.request.urlopen(base + "bulletin.htm", timeout=5).close()
                break
            except (urllib.error.URLError, ConnectionError):
                if proc.poll() is not None or time.monotonic() > deadline:
                    return f"does not serve {base}"
                time.sleep(0.05)
    return None
