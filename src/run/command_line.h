// The program's command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace boardbook {

struct CommandLine {
  enum class Action {
    kConvert,      // convert the mailbox in the current directory
    kShowHelp,     // print the usage text on standard output
    kShowVersion,  // print the program's name and version
    kPrintCharsetMap,  // print nginx's charset map of `codePage`
    kUsageError,   // print `error` and a hint on standard error
  };
  Action action = Action::kConvert;
  // The program's configuration file named by --config FILE, when given.
  std::optional<std::string> configPath;
  // The account named by --user NAME, when given.
  std::optional<std::string> user;
  // The file named by --metrics FILE, when given.
  std::optional<std::string> metricsPath;
  // --dry-run (-n): publish nothing, list what would change.
  bool dryRun = false;
  // The code page named by --print-charset-map N, for kPrintCharsetMap.
  std::string codePage;
  // What is wrong with the command line, for kUsageError.
  std::string error;
};

// Parses the arguments after the program's name, left to right. No
// arguments convert the mailbox. --help (-h), --version (-V) and
// "--print-charset-map N" (or "=N", N not empty) take effect where they
// stand, so later arguments are not looked at; "--config FILE" and
// "--config=FILE" name a non-empty file once, "--user NAME" and
// "--user=NAME" a non-empty account name once, "--metrics FILE" and
// "--metrics=FILE" a non-empty file once; --dry-run (-n) asks for a dry
// run. Any other argument, a missing or empty value or an option given
// twice is a usage error. Never reads or writes anything.
CommandLine ParseCommandLine(std::span<const char* const> arguments);

// The text that --help prints, ending with a line end; it names
// `configFile`, the configuration file read without --config.
std::string UsageText(std::string_view configFile);

// The text that --version prints, ending with a line end.
std::string VersionLine();

}  // namespace boardbook
