// The three standard file descriptors.
#pragma once

namespace boardbook {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later takes one of their numbers: a closed standard
// input then reads as an empty one, and what is written to a closed standard
// output or error is dropped. Call before any other file is opened. False
// when /dev/null cannot be opened; a descriptor may then still be closed.
bool OpenClosedStandardStreams();

// True when a read or write of `fd` never waits: a regular file, or one of
// the host's memory devices /dev/null and /dev/zero. Such a stream needs no
// wait for a stop signal around its calls.
bool NeverWaits(int fd);

}  // namespace boardbook
