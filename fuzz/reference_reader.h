// The mailbox's text-line reading convention, written as plainly as it is
// stated, as the yardstick for the program's buffered line reader:
//
//  - A CR ends a line; an LF directly after it belongs to the line end.
//  - An LF that does not follow a line-ending CR is an ordinary byte, and so
//    is a CR that comes directly after such an LF.
//  - NUL bytes are invisible: they are dropped before any other rule looks
//    at the bytes. After a line-ending CR, NULs are consumed only together
//    with an LF that follows them.
//  - A Ctrl-Z ends the file: the line being read ends before it.
//  - Before each line, the file is at its end exactly when no byte is left
//    or the next byte is a Ctrl-Z (NULs count as bytes here).
//  - A line may hold at most 32767 bytes; a longer one fails (number 5).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace boardbook::fuzz {

struct ReferenceLines {
  std::vector<std::string> lines;  // the lines read before any failure
  bool lineTooLong = false;        // the line after `lines` is too long
};

ReferenceLines ReadLinesByConvention(std::string_view bytes);

}  // namespace boardbook::fuzz
