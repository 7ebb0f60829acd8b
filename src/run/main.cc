// boardbook2html: writes the web pages of a mailbox's bulletin boards.
// It works in the current directory; see UsageText for its arguments.
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <new>
#include <span>

#include "page/charset_map.h"
#include "platform/account_host.h"
#include "platform/code_page.h"
#include "terminal/console.h"
#include "terminal/keyboard.h"
#include "platform/path_lookup.h"
#include "platform/posix_env.h"
#include "platform/replaced_file.h"
#include "platform/root_guard.h"
#include "publish/posix_page_store.h"
#include "terminal/signals.h"
#include "terminal/standard_streams.h"
#include "terminal/stream_output.h"
#include "run/build_settings.h"
#include "run/command_line.h"
#include "run/failure_report.h"
#include "run/run_metrics.h"
#include "run/run_driver.h"
#include "text/failure.h"
#include "text/report_text.h"

namespace {

// Writes `message` to standard error in one piece, without allocating.
template <std::size_t N>
void WriteToStandardError(const char (&message)[N]) {
  (void)!write(2, message, N - 1);
}

int Run(int argc, char** argv) {
  if (!boardbook::OpenClosedStandardStreams()) {
    // Without /dev/null a mailbox file could become a standard stream.
    WriteToStandardError(
        "boardbook2html: a standard stream is closed and /dev/null cannot be "
        "opened in its place\n");
    return boardbook::kExitFailure;
  }
  const boardbook::CommandLine commandLine =
      boardbook::ParseCommandLine(std::span<const char* const>(
          argv + (argc > 0 ? 1 : 0),
          argc > 0 ? static_cast<std::size_t>(argc - 1) : 0));
  switch (commandLine.action) {
    case boardbook::CommandLine::Action::kShowHelp:
      std::cout << boardbook::UsageText(boardbook::kConfigFile) << std::flush;
      return std::cout ? boardbook::kExitSuccess : boardbook::kExitFailure;
    case boardbook::CommandLine::Action::kShowVersion:
      std::cout << boardbook::VersionLine() << std::flush;
      return std::cout ? boardbook::kExitSuccess : boardbook::kExitFailure;
    case boardbook::CommandLine::Action::kPrintCharsetMap:
      try {
        std::cout << boardbook::NginxCharsetMap(
                         commandLine.codePage,
                         boardbook::LoadCodePage(commandLine.codePage))
                  << std::flush;
      } catch (const boardbook::Failure& failure) {
        std::cerr << "boardbook2html: " << boardbook::ReportText(failure.what())
                  << "\n";
        return boardbook::kExitFailure;
      }
      return std::cout ? boardbook::kExitSuccess : boardbook::kExitFailure;
    case boardbook::CommandLine::Action::kUsageError:
      std::cerr << "boardbook2html: "
                << boardbook::ReportText(commandLine.error) << "\n"
                << "Try 'boardbook2html --help' for more information.\n";
      return boardbook::kExitUsage;
    case boardbook::CommandLine::Action::kConvert:
      break;
  }

  const boardbook::RunSignals signals;
  // Shared by the lookups of the mailbox's files and the choice of the
  // account, which turns it on when a run keeps root's rights.
  boardbook::RootGuard rootGuard;
  // The Env reads the mailbox and the store writes its pages through one
  // lookup, and the store knows which files the Env has open.
  boardbook::PathLookup lookup(&rootGuard);
  boardbook::OpenFiles openFiles;
  boardbook::PosixEnv env(lookup, openFiles);
  boardbook::PosixPageStore pages(lookup, openFiles,
                                  commandLine.dryRun
                                      ? boardbook::Publication::kDryRun
                                      : boardbook::Publication::kPublish);
  boardbook::Console console;
  boardbook::StandardInputKeyboard keyboard;
  boardbook::PosixAccountHost accounts(rootGuard);
  const boardbook::ConfigSource config{
      commandLine.configPath.value_or(boardbook::kConfigFile),
      commandLine.configPath.has_value(), boardbook::kHomepageUrl};
  // Standard error gets each line in one write, and never holds a stopped
  // run.
  boardbook::StreamOutput errorOutput(2);
  boardbook::LineOutputBuffer errorBuffer(errorOutput);
  std::ostream diagnostics(&errorBuffer);
  const auto started = std::chrono::steady_clock::now();
  boardbook::RunFigures figures;
  boardbook::ExitStatus status = boardbook::RunConverter(
      env, pages, console, keyboard, accounts, config,
      {commandLine.user, commandLine.dryRun}, diagnostics, figures);
  if (commandLine.metricsPath) {
    const boardbook::RunTimes times{
        std::chrono::duration<double>(
            std::chrono::system_clock::now().time_since_epoch())
            .count(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                      started)
            .count()};
    // Written with the rights the run ended with: a run as root that took
    // on the mailbox's account writes it as that account.
    try {
      boardbook::ReplacedFile metrics(*commandLine.metricsPath);
      metrics.Write(boardbook::RunMetricsText(figures, status, times));
      metrics.Commit();
    } catch (const boardbook::Failure& failure) {
      boardbook::ReportFailure(diagnostics, failure, "",
                               "the run's metrics: ");
      if (status == boardbook::kExitSuccess) status = boardbook::kExitFailure;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The run reports its own lack of memory; this catches it where the run
  // is not under way yet, or no longer.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    WriteToStandardError("boardbook2html: out of memory\n");
    return boardbook::kExitFailure;
  }
}
