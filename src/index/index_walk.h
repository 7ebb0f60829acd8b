// The walk over the board index BULLETIN.BCM: one call per line.
#pragma once

#include <functional>

#include "index/board_entry.h"
#include "page/page_encoding.h"
#include "terminal/console.h"
#include "text/text.h"
#include "text/text_writer.h"

namespace boardbook {

// The work the walk hands each board and sub-board line: given `entry` with
// its level and path, it sets `listedLevel`, `countText` and `boardStatus`.
// It must not throw.
using BoardStepFunction = std::function<void(BoardEntry& entry)>;

// Handles one line of the board index (without its line end): classifies it
// as comment (";"), sub-board (a leading blank) or board (anything else, the
// empty line included), leaves out boards and sub-boards named TMP, runs
// `boardStep` between the two halves of the line's progress line on
// `console`, and appends the line's entry to `indexStream`, its texts
// written through `encoding`. `entry` carries
// the walk's state from one line to the next.
// Requires `indexStream` open. Throws Failure when it cannot be written or a
// board path grows beyond kMaxTextLength; the board step's own failures show
// in its progress line instead.
void HandleIndexLine(const Text& line, BoardEntry& entry,
                     const BoardStepFunction& boardStep, Console& console,
                     TextWriter& indexStream, const PageEncoding& encoding);

}  // namespace boardbook
