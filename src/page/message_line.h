// The page line of one message: a line of the list list.bcm as the board's
// page shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "page/page_encoding.h"
#include "text/text_writer.h"

namespace boardbook {

// The room that the date and time texts of a page line are read from.
inline constexpr std::size_t kMessageTimesRoom = 32;

// The date and time of the line's message code, as the line shows them:
// `length` bytes at `text`, which has kMessageTimesRoom readable bytes (the
// ones past `length` are not written).
struct MessageTimes {
  const char* text;
  std::size_t length;
};

// Writes the page line of the list line `line`, the `messageNumber`th of the
// list, and ends it: the number, the fields of the list line at their
// columns escaped for HTML, and `times`. Requires a line of at least six
// characters (a shorter one has no message code). Throws the writer's
// Failure.
void WritePageLine(TextWriter& page, const PageEncoding& encoding,
                   std::int64_t messageNumber, std::string_view line,
                   MessageTimes times);

}  // namespace boardbook
