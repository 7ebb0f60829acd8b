#include "run/command_line.h"

#include "run/run_driver.h"

namespace boardbook {
namespace {

constexpr std::string_view kConfigOption = "--config";

CommandLine UsageError(std::string error) {
  CommandLine result;
  result.action = CommandLine::Action::kUsageError;
  result.error = std::move(error);
  return result;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
  CommandLine result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help") {
      result.action = CommandLine::Action::kShowHelp;
      return result;
    }
    if (argument == "--version") {
      result.action = CommandLine::Action::kShowVersion;
      return result;
    }

    std::optional<std::string_view> file;
    if (argument == kConfigOption) {
      if (i + 1 == arguments.size()) {
        return UsageError("option --config needs a file name");
      }
      file = arguments[++i];
    } else if (argument.starts_with(std::string(kConfigOption) + "=")) {
      file = argument.substr(kConfigOption.size() + 1);
    }
    if (!file) {
      if (argument.starts_with("-")) {
        return UsageError("unknown option '" + std::string(argument) + "'");
      }
      return UsageError("unexpected argument '" + std::string(argument) +
                        "'; the program converts the mailbox in the current "
                        "directory");
    }
    if (file->empty()) return UsageError("option --config needs a file name");
    if (result.configPath) return UsageError("option --config given twice");
    result.configPath = std::string(*file);
  }
  return result;
}

std::string UsageText(std::string_view configFile) {
  return "Usage: boardbook2html [--config FILE]\n"
         "       boardbook2html --help | --version\n"
         "\n"
         "Writes the web pages of the mailbox in the current directory: reads\n"
         "init.bcm, BULLETIN.BCM and each board's list.bcm, and writes\n"
         "bulletin.htm into the INFOPATH directory and list.htm into each\n"
         "board's directory. Before each line of BULLETIN.BCM it looks at\n"
         "standard input: Escape (byte 27) stops the run, and so does the end\n"
         "of a standard input that is not a terminal; give an unattended run\n"
         "</dev/zero.\n"
         "\n"
         "  --config FILE  read the program's configuration from FILE instead\n"
         "                 of " + std::string(configFile) + "\n"
         "  --help         print this text and exit\n"
         "  --version      print the version and exit\n"
         "\n"
         "Exit status: 0 the board index was converted to its end (failed\n"
         "boards included), 1 a failure ended the run, 2 a bad command line,\n"
         "3 stopped by Escape or the end of standard input, 128+N stopped by\n"
         "signal N (SIGINT, SIGTERM, SIGHUP), with the pages written so far.\n"
         "\n"
         "The manual page: man boardbook2html\n";
}

std::string VersionLine() {
  return "boardbook2html " + std::string(kVersionText) + "\n";
}

}  // namespace boardbook
