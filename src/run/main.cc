// boardbook2html: writes the web pages of a mailbox's bulletin boards.
// It works in the current directory; see UsageText for its arguments.
#include <unistd.h>

#include <iostream>
#include <span>

#include "page/charset_map.h"
#include "platform/account_host.h"
#include "platform/code_page.h"
#include "terminal/console.h"
#include "terminal/keyboard.h"
#include "platform/posix_env.h"
#include "terminal/signals.h"
#include "terminal/standard_streams.h"
#include "terminal/stream_output.h"
#include "run/build_settings.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "text/failure.h"
#include "text/report_text.h"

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
  boardbook::PosixEnv env;
  boardbook::Console console;
  boardbook::StandardInputKeyboard keyboard;
  boardbook::PosixAccountHost accounts;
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
