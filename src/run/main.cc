// boardbook2html: writes the web pages of a mailbox's bulletin boards.
// It works in the current directory; see UsageText for its arguments.
#include <unistd.h>

#include <iostream>
#include <new>
#include <span>

#include "platform/account_host.h"
#include "terminal/console.h"
#include "terminal/keyboard.h"
#include "platform/posix_env.h"
#include "platform/root_guard.h"
#include "terminal/signals.h"
#include "terminal/standard_streams.h"
#include "terminal/stream_output.h"
#include "run/build_settings.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "text/report_text.h"

namespace {

// Runs the converter as `commandLine` asks.
int Convert(const boardbook::CommandLine& commandLine) {
  const boardbook::RunSignals signals;
  // Shared by the lookups of the mailbox's files and the choice of the
  // account, which turns it on when a run keeps root's rights.
  boardbook::RootGuard rootGuard;
  boardbook::PosixEnv env(&rootGuard);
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
  return boardbook::RunConverter(env, console, keyboard, accounts, config,
                                 commandLine.user, diagnostics);
}

}  // namespace

int main(int argc, char** argv) {
  if (!boardbook::OpenClosedStandardStreams()) {
    // Without /dev/null a mailbox file could become a standard stream.
    static constexpr char kMessage[] =
        "boardbook2html: a standard stream is closed and /dev/null cannot be "
        "opened in its place\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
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
    case boardbook::CommandLine::Action::kUsageError:
      std::cerr << "boardbook2html: "
                << boardbook::ReportText(commandLine.error) << "\n"
                << "Try 'boardbook2html --help' for more information.\n";
      return boardbook::kExitUsage;
    case boardbook::CommandLine::Action::kConvert:
      break;
  }

  try {
    return Convert(commandLine);
  } catch (const std::bad_alloc&) {
    // Before the run could take its failures in hand.
    static constexpr char kMessage[] = "boardbook2html: out of memory\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    return boardbook::kExitFailure;
  }
}
