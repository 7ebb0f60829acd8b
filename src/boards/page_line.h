// The page line of one message: a line of the list list.bcm as the board's
// page shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "boards/message_code.h"
#include "page/message_line.h"
#include "page/page_encoding.h"
#include "text/text_writer.h"

namespace boardbook {

// Writes the page line of the list line `line`, the `messageNumber`th of the
// list, and ends it: the number, the fields of the list line at their
// columns escaped for HTML and written through `encoding`, and the message
// code's date and time.
// Throws Failure 5 when the line is shorter than six characters (nothing is
// written then), or the writer's failure.
// Inline, so that the room of the decoded texts is the caller's: out of
// line, its own frame cost 44 instructions per page line (callgrind, the
// 100,000-line board of bench_make_mailbox: 56.3 against 53.1 million).
inline void WriteMessageLine(TextWriter& page, const PageEncoding& encoding,
                             std::int64_t messageNumber,
                             std::string_view line) {
  // The code is decoded first: a line too short for it fails before
  // anything can reach the page. Its decoder reads no further than it needs.
  static_assert(kDecodedTextsRoom <= kMessageTimesRoom);
  char times[kMessageTimesRoom];
  const char* const timesEnd = DecodeMessageCode(line, times);
  WritePageLine(page, encoding, messageNumber, line,
                {times, static_cast<std::size_t>(timesEnd - times)});
}

}  // namespace boardbook
