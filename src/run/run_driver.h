// The run: banner, settings, the index page in three phases around the walk
// over the board index, and "ok".
#pragma once

#include <ostream>

#include "run/run_state.h"

namespace boardbook {

inline constexpr std::string_view kVersionText = "1.15";

enum ExitStatus : int {
  kExitSuccess = 0,  // complete run, or stopped by Escape or end of input
  kExitFailure = 1,  // a failure outside a board step ended the run
};

// Runs the converter once in the current directory. The console shows the
// banner, one progress line per board and "ok"; a failure outside a board
// step ends the run quietly on the console, closes every file with its
// buffered output written and is reported as one line on `diagnostics`.
// Escape or the end of a redirected standard input stop the run between two
// lines of the board index, with a notice on `diagnostics`.
ExitStatus RunConverter(RunState& run, std::ostream& diagnostics);

}  // namespace boardbook
