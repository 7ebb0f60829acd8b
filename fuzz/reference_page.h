// The message lines of a board page as the message-line layout gives them,
// built from scratch as the yardstick for the pages a run leaves on disk
// (the frame around them is in support/pages.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace boardbook::fuzz {

// The page line, line end included, of `line`, the `number`th line of its
// list, or nothing when the line is shorter than six characters. With
// `codePage`, a byte above 127 of a field is the reference of its
// character; the message code is a link target either way.
std::optional<std::string> MessageLineFor(std::uint64_t number,
                                          const std::string& line,
                                          const CodePage* codePage = nullptr);

// The message lines of a board page for the list list.bcm `listBcm`, or
// nothing when the board gets no page: an empty list, a line too long to
// read, or a line shorter than six characters.
std::optional<std::string> MessageLinesFor(std::string_view listBcm);

}  // namespace boardbook::fuzz
