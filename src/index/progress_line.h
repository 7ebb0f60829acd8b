// The console line of one board: its level and path before the board step,
// its status after it.
#pragma once

#include <string_view>

#include "terminal/console.h"

namespace boardbook {

// Writes the 14-column level field (the level's number text, then 12 blanks)
// and `boardPath`, without ending the line.
void BeginProgressLine(Console& console, int level, std::string_view boardPath);

// Writes `boardStatus` behind the path and ends the line.
void EndProgressLine(Console& console, std::string_view boardStatus);

}  // namespace boardbook
