// The walk over the board index BULLETIN.BCM: one call per line.
#pragma once

#include "run/run_state.h"
#include "text/text.h"

namespace boardbook {

// Handles one line of the board index (without its line end): classifies it
// as comment (";"), sub-board (a leading blank) or board (anything else, the
// empty line included), leaves out boards and sub-boards named TMP, runs the
// board step between the two halves of the progress line, and appends the
// line's entry to the index stream.
// Requires the index stream open. Throws Failure when the index stream cannot
// be written or a board path grows beyond kMaxTextLength; the board step's
// own failures show in its progress line instead.
void HandleIndexLine(RunState& run, const Text& line);

}  // namespace boardbook
