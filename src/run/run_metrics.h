// A run's figures in the text format of Prometheus, for the textfile
// collector of node_exporter.
#pragma once

#include <string>

#include "run/run_driver.h"
#include "run/run_figures.h"

namespace boardbook {

// When the run ended (seconds since the epoch) and how long it took.
struct RunTimes {
  double endSeconds = 0;
  double durationSeconds = 0;
};

// The run's end time, duration and exit status, the boards it handled,
// listed and failed (by failure number, every number of the mailbox's
// table, 0 where none failed), and the pages its commit created, replaced,
// deleted and left as they were, and the bytes it wrote; each metric with
// its HELP and TYPE lines.
std::string RunMetricsText(const RunFigures& figures, ExitStatus status,
                           const RunTimes& times);

}  // namespace boardbook
