/*
 * Runs argument lists through ParseCommandLine and compares the CommandLine that comes back with
 * the expected one. The table test covers the action, the optional values, the dry-run flag and
 * whether an error text is set at all. The second test pins the wording of some errors and the
 * code page, which the table has no column for. The cases share no state, so rows can be added or
 * moved freely.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace boardbook {
namespace {

using Action = CommandLine::Action;

// The lists hold no program name: an empty list is a plain conversion, and the first element is
// already parsed as an argument.
CommandLine Parse(std::vector<const char*> arguments) {
  return ParseCommandLine(arguments);
}

TEST(CommandLineTest, ActionsAndConfigPath) {
  struct Case {
    std::vector<const char*> arguments;
    Action action;
    std::optional<std::string> configPath;
    // The defaults let a row stop after configPath. Values are matched by position, so a row that
    // sets dryRun must spell out each std::nullopt before it, as the row for -n does.
    std::optional<std::string> user = std::nullopt;
    std::optional<std::string> metricsPath = std::nullopt;
    bool dryRun = false;
  };
  // Parsing ends at the first argument that settles the outcome. Settings read before it are kept
  // for help, version and the charset map: --config a --help still reports "a". A usage error
  // keeps none of them, so the row with two --config options expects no path. A repeated option is
  // an error even with the same value twice, or in two spellings such as -n and --dry-run.
  const Case cases[] = {
      {{}, Action::kConvert, std::nullopt},
      {{"--help"}, Action::kShowHelp, std::nullopt},
      {{"--version"}, Action::kShowVersion, std::nullopt},
      {{"--config", "box.conf"}, Action::kConvert, "box.conf"},
      {{"--config=/etc/b.conf"}, Action::kConvert, "/etc/b.conf"},
      // A file name that looks like an option is still the file.
      {{"--config", "--help"}, Action::kConvert, "--help"},
      // --help and --version act where they stand.
      {{"--help", "--bogus"}, Action::kShowHelp, std::nullopt},
      {{"--version", "--help"}, Action::kShowVersion, std::nullopt},
      {{"--config", "a", "--help"}, Action::kShowHelp, "a"},
      {{"--bogus", "--help"}, Action::kUsageError, std::nullopt},
      {{"/srv/box"}, Action::kUsageError, std::nullopt},
      {{"-h"}, Action::kShowHelp, std::nullopt},
      {{"-V", "--bogus"}, Action::kShowVersion, std::nullopt},
      {{"--user", "a", "-h"}, Action::kShowHelp, std::nullopt, "a"},
      // No bundles of short options, no other letters.
      {{"-hV"}, Action::kUsageError, std::nullopt},
      {{"-v"}, Action::kUsageError, std::nullopt},
      {{"-nh"}, Action::kUsageError, std::nullopt},
      {{"-H"}, Action::kUsageError, std::nullopt},
      {{"--"}, Action::kUsageError, std::nullopt},
      {{""}, Action::kUsageError, std::nullopt},
      {{"--config"}, Action::kUsageError, std::nullopt},
      {{"--config="}, Action::kUsageError, std::nullopt},
      {{"--config", ""}, Action::kUsageError, std::nullopt},
      {{"--config", "a", "--config", "b"}, Action::kUsageError, std::nullopt},
      {{"--configfile"}, Action::kUsageError, std::nullopt},
      {{"--HELP"}, Action::kUsageError, std::nullopt},
      {{"--user", "mailbox"}, Action::kConvert, std::nullopt, "mailbox"},
      {{"--user=mailbox", "--config", "b"}, Action::kConvert, "b", "mailbox"},
      {{"--user"}, Action::kUsageError, std::nullopt},
      {{"--user="}, Action::kUsageError, std::nullopt},
      {{"--user", "a", "--user=b"}, Action::kUsageError, std::nullopt},
      {{"-n"}, Action::kConvert, std::nullopt, std::nullopt, std::nullopt, true},
      {{"--dry-run", "--metrics", "m.prom"}, Action::kConvert, std::nullopt,
       std::nullopt, "m.prom", true},
      {{"--metrics=/var/m.prom"}, Action::kConvert, std::nullopt,
       std::nullopt, "/var/m.prom"},
      {{"-n", "--dry-run"}, Action::kUsageError, std::nullopt},
      {{"--metrics"}, Action::kUsageError, std::nullopt},
      {{"--metrics="}, Action::kUsageError, std::nullopt},
      {{"--metrics", "a", "--metrics", "a"}, Action::kUsageError, std::nullopt},
      {{"--print-charset-map", "437"}, Action::kPrintCharsetMap, std::nullopt},
      {{"--config", "a", "--print-charset-map=850", "--bogus"},
       Action::kPrintCharsetMap,
       "a"},
      {{"--print-charset-map"}, Action::kUsageError, std::nullopt},
      {{"--print-charset-map="}, Action::kUsageError, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* argument : c.arguments)
      shown += std::string(argument) + " ";
    // Names the row in a failure report, as the checks below are the same lines for each row.
    SCOPED_TRACE(shown);
    const CommandLine result = Parse(c.arguments);
    EXPECT_EQ(result.action, c.action);
    EXPECT_EQ(result.configPath, c.configPath);
    EXPECT_EQ(result.user, c.user);
    EXPECT_EQ(result.metricsPath, c.metricsPath);
    EXPECT_EQ(result.dryRun, c.dryRun);
    // Holds in both directions: a usage error must carry a text, and any other action must leave
    // it empty.
    EXPECT_EQ(result.error.empty(), c.action != Action::kUsageError)
        << result.error;
  }
}

TEST(CommandLineTest, UsageErrorsNameWhatIsWrong) {
  // These three look only for the offending argument inside the text, so the wording around it may
  // change; the --user checks below compare the whole text.
  EXPECT_NE(Parse({"/srv/box"}).error.find("'/srv/box'"), std::string::npos);
  EXPECT_NE(Parse({"-x"}).error.find("'-x'"), std::string::npos);
  EXPECT_NE(Parse({"--config"}).error.find("--config"), std::string::npos);
  EXPECT_EQ(Parse({"--user"}).error, "option --user needs an account name");
  EXPECT_EQ(Parse({"--user=a", "--user", "b"}).error,
            "option --user given twice");
  // The code page is kept as the text that was given, not as a number.
  EXPECT_EQ(Parse({"--print-charset-map=850"}).codePage, "850");
}

}  // namespace
}  // namespace boardbook
