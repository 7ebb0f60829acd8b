/*
 * Turns the program's arguments into a CommandLine for the caller to act on, and holds the texts
 * of --help and --version. ParseCommandLine walks the arguments once: it tries the flags first,
 * then the four options with a value in one shared loop. Help, version and the charset map end the
 * walk where they stand, and so does the first mistake; the other options are gathered until the
 * arguments run out.
 */
#include "run/command_line.h"

#include "run/run_driver.h"

namespace boardbook {
namespace {

// These names serve both to match an argument and to tell the options apart afterwards. A new
// option with a value must also be added to the loop, to MissingValue and to the choice of slot,
// where an option not tested for counts as --config.
constexpr std::string_view kConfigOption = "--config";
constexpr std::string_view kUserOption = "--user";
constexpr std::string_view kMetricsOption = "--metrics";
constexpr std::string_view kCharsetMapOption = "--print-charset-map";

// Starts from a fresh CommandLine, so options read before the mistake are not passed on with the
// error.
CommandLine UsageError(std::string error) {
  CommandLine result;
  result.action = CommandLine::Action::kUsageError;
  result.error = std::move(error);
  return result;
}

// The usage error of `option` given without its value.
CommandLine MissingValue(std::string_view option) {
  return UsageError("option " + std::string(option) + " needs " +
                    (option == kUserOption         ? "an account name"
                     : option == kCharsetMapOption ? "a code page number"
                                                   : "a file name"));
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
  CommandLine result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Options read so far stay in the result, and a mistake further left wins: "--bogus --help" is
    // a usage error, "--help --bogus" shows the help.
    if (argument == "--help" || argument == "-h") {
      result.action = CommandLine::Action::kShowHelp;
      return result;
    }
    if (argument == "--version" || argument == "-V") {
      result.action = CommandLine::Action::kShowVersion;
      return result;
    }
    if (argument == "--dry-run" || argument == "-n") {
      // Both spellings count as one option, so "-n --dry-run" is refused too.
      if (result.dryRun) return UsageError("option --dry-run given twice");
      result.dryRun = true;
      continue;
    }

    // An option with a value: "--option VALUE" or "--option=VALUE".
    std::optional<std::string_view> value;
    std::string_view option;
    for (const std::string_view known :
         {kConfigOption, kUserOption, kMetricsOption, kCharsetMapOption}) {
      if (argument == known) {
        if (i + 1 == arguments.size()) return MissingValue(known);
        // The next argument is taken whatever it looks like, and the loop over the arguments then
        // skips it: "--config -n" names a file "-n" and asks for no dry run.
        value = arguments[++i];
      } else if (argument.starts_with(std::string(known) + "=")) {
        // Cut at the first "=" only: "--config=a=b" gives "a=b". An argument such as "--configs"
        // matches neither form and ends as an unknown option.
        value = argument.substr(known.size() + 1);
      }
      if (value) {
        option = known;
        break;
      }
    }
    if (!value) {
      // Flags given a value, such as "--dry-run=1", and a lone "-" end here as well.
      if (argument.starts_with("-")) {
        return UsageError("unknown option '" + std::string(argument) + "'");
      }
      return UsageError("unexpected argument '" + std::string(argument) +
                        "'; the program converts the mailbox in the current "
                        "directory");
    }
    // Catches "--config=" and an empty next argument alike, so an empty value never reaches a
    // slot.
    if (value->empty()) return MissingValue(option);
    if (option == kCharsetMapOption) {
      result.action = CommandLine::Action::kPrintCharsetMap;
      // Passed on as text; whether it is a number is not looked at here.
      result.codePage = std::string(*value);
      return result;
    }
    // A reference to the chosen field, so that one test for duplicates and one assignment serve
    // all three options, in either spelling: "--user a --user=b" is refused.
    std::optional<std::string>& slot = option == kUserOption ? result.user
                                       : option == kMetricsOption
                                           ? result.metricsPath
                                           : result.configPath;
    if (slot) {
      return UsageError("option " + std::string(option) + " given twice");
    }
    slot = std::string(*value);
  }
  return result;
}

std::string UsageText(std::string_view configFile) {
  // Nothing ties this text to the parser: an option added or changed there must be changed here by
  // hand. The literals before and after the configuration file's name are each joined into one, so
  // every line needs its own line end.
  return "Usage: boardbook2html [--config FILE] [--user NAME] [--metrics FILE]\n"
         "                      [-n | --dry-run]\n"
         "       boardbook2html -h | --help | -V | --version\n"
         "       boardbook2html --print-charset-map N\n"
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
         "  --user NAME    run as root: take on the account NAME before any\n"
         "                 file of the mailbox is read (by default the owner\n"
         "                 of the current directory, when that is not root)\n"
         "  --metrics FILE at the end of the run, write its figures to FILE\n"
         "                 for Prometheus (node_exporter's textfile\n"
         "                 collector), replacing it whole\n"
         "  -n, --dry-run  change no page: list each page that the run would\n"
         "                 create, replace or delete\n"
         "  -h, --help     print this text and exit\n"
         "  -V, --version  print the version and exit\n"
         "  --print-charset-map N\n"
         "                 print nginx's charset_map from code page N to\n"
         "                 UTF-8 (the characters the pages show with\n"
         "                 CODEPAGE N) and exit\n"
         "\n"
         "Exit status: 0 the board index was converted to its end (failed\n"
         "boards included), 1 a failure ended the run, 2 a bad command line,\n"
         "3 stopped by Escape or the end of standard input, 128+N stopped by\n"
         "signal N (SIGINT, SIGTERM, SIGHUP); a stopped run changes no page.\n"
         "\n"
         "The manual page: man boardbook2html\n";
}

std::string VersionLine() {
  return "boardbook2html " + std::string(kVersionText) + "\n";
}

}  // namespace boardbook
