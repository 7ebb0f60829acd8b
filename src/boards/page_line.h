// The page line of one message: a line of the list list.bcm as the board's
// page shows it.
#pragma once

#include <cstdint>
#include <string_view>

#include "page/page_encoding.h"
#include "text/text_writer.h"

namespace boardbook {

// Writes the page line of the list line `line`, the `messageNumber`th of the
// list, and ends it: the number, the fields of the list line at their
// columns escaped for HTML and written through `encoding`, and the message
// code's date and time.
// Throws Failure 5 when the line is shorter than six characters (nothing is
// written then), or the writer's failure.
void WriteMessageLine(TextWriter& page, const PageEncoding& encoding,
                      std::int64_t messageNumber, std::string_view line);

}  // namespace boardbook
