/*
 * Builds one string by appending to it from top to bottom, with no file access and no state kept
 * between calls. For each metric the heading goes in first and its samples follow, with the
 * numbers turned to text on the way. The result depends only on the arguments, so a stopped or
 * failed run is rendered the same way as a complete one.
 */
#include "run/run_metrics.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "text/failure.h"

namespace boardbook {
namespace {

// The HELP and TYPE lines of the gauge `name`.
void Head(std::string& text, std::string_view name, std::string_view help) {
  // The prefix is spelled here and in Sample; the two must agree, or samples lose their HELP and
  // TYPE. `help` goes in unescaped, so it must hold no line break.
  text += "# HELP boardbook2html_";
  text += name;
  text += ' ';
  text += help;
  text += "\n# TYPE boardbook2html_";
  text += name;
  text += " gauge\n";
}

// One sample of `name`, with `labels` ("" or "{...}").
void Sample(std::string& text, std::string_view name, std::string_view labels,
            std::string_view value) {
  text += "boardbook2html_";
  text += name;
  text += labels;
  text += ' ';
  text += value;
  text += '\n';
}

std::string Whole(std::uint64_t value) { return std::to_string(value); }

std::string Seconds(double value) {
  // Fixed notation with six decimals: 2.5 becomes "2.500000", never an exponent.
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace

std::string RunMetricsText(const RunFigures& figures, ExitStatus status,
                           const RunTimes& times) {
  std::string text;
  Head(text, "run_end_timestamp_seconds",
       "When the last run ended, in seconds since 1970.");
  Sample(text, "run_end_timestamp_seconds", "", Seconds(times.endSeconds));
  Head(text, "run_duration_seconds", "How long the last run took.");
  Sample(text, "run_duration_seconds", "", Seconds(times.durationSeconds));
  Head(text, "run_exit_status",
       "The exit status of the last run: 0 complete, 1 failed, 3 stopped, "
       "128+n stopped by signal n.");
  // A run stopped by SIGTERM, signal 15, shows 143.
  Sample(text, "run_exit_status", "", Whole(static_cast<unsigned>(status)));
  Head(text, "boards_seen",
       "The boards and sub-boards of the board index that the last run "
       "handled.");
  Sample(text, "boards_seen", "", Whole(figures.boardsSeen));
  Head(text, "boards_listed", "The boards that got a page in the last run.");
  Sample(text, "boards_listed", "", Whole(figures.boardsListed));
  Head(text, "boards_failed",
       "The boards that failed in the last run, by failure number.");
  // Walks the table of numbers, not the map, so a number without failures still gets its sample,
  // with 0.
  for (const FailureNumber number : kFailureNumbers) {
    const int code = static_cast<int>(number);
    const auto failed = figures.boardsFailed.find(code);
    Sample(text, "boards_failed", "{number=\"" + std::to_string(code) + "\"}",
           Whole(failed != figures.boardsFailed.end() ? failed->second : 0));
  }
  Head(text, "pages",
       "The pages that the last run created, replaced, deleted or left as "
       "they were.");
  // The driver sets these counts only after its commit.
  const PublicationCounts& pages = figures.pages;
  Sample(text, "pages", "{change=\"created\"}", Whole(pages.created));
  Sample(text, "pages", "{change=\"replaced\"}", Whole(pages.replaced));
  Sample(text, "pages", "{change=\"deleted\"}", Whole(pages.deleted));
  Sample(text, "pages", "{change=\"unchanged\"}", Whole(pages.unchanged));
  Head(text, "written_bytes",
       "The bytes of the pages that the last run put in place.");
  Sample(text, "written_bytes", "", Whole(pages.bytesWritten));
  return text;
}

}  // namespace boardbook
