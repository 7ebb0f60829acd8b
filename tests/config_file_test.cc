// The program's configuration file, through runs of the real converter: the
// home page link of the index page, and the failures that end a run before
// anything is written.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

const std::string kBanner = CrLf({"Boardbook to HTML KELPA V1.15", "", ""});
const std::string kTitle = "DB0TST TEST BOX - Bulletins";

// A mailbox with one board, and an index page left by an earlier run.
class ConfigFileTest : public ::testing::Test {
 protected:
  ConfigFileTest() {
    box_.Write("init.bcm", CrLf({"INFOPATH info", "BOXADDRESS db0tst",
                                 "BOXHEADER Test Box"}));
    box_.Write("BULLETIN.BCM", CrLf({"ALL"}));
    box_.Write("info/ALL/list.bcm", "9C1FTE1 SENDER\r\n");
    box_.Write("info/bulletin.htm", "old page");
  }

  // The index page of a complete run that links to `url`.
  static std::string IndexPageWith(const std::string& url) {
    return PageHead(kTitle) + HomepageBlock(url) +
           CrLf({ListedBoardEntry("ALL", "ALL")}) + PageFoot();
  }

  RunResult RunWithConfig(const std::string& config) {
    return box_.Run(StandardInput::Endless(), {"--config", config});
  }

  // The run ended before it wrote anything, with one report on standard
  // error that holds `report`.
  void ExpectNothingWritten(const RunResult& result,
                            const std::string& report) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.console, kBanner);
    EXPECT_EQ(result.diagnostics, "boardbook2html: " + report + "\n");
    EXPECT_EQ(box_.Read("info/bulletin.htm"), "old page");
    EXPECT_FALSE(box_.Exists("info/ALL/list.htm"));
  }

  Mailbox box_;
  Mailbox configDirectory_;
};

TEST_F(ConfigFileTest, WithoutTheDefaultFileTheBuiltInHomePageIsLinked) {
  if (std::filesystem::exists(BOARDBOOK_CONFIG_FILE)) {
    GTEST_SKIP() << BOARDBOOK_CONFIG_FILE << " exists on this host";
  }
  const RunResult result = box_.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.diagnostics, "");
  EXPECT_EQ(box_.Read("info/bulletin.htm"),
            IndexPageWith(BOARDBOOK_HOMEPAGE_URL));
}

TEST_F(ConfigFileTest, TheConfiguredHomePageIsLinked) {
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    const std::string config = configDirectory_.PathOf("box.conf");
    configDirectory_.Write("box.conf",
                           "# The home page of the box" + lineEnd + lineEnd +
                               "homepageurl http://box.example.org/" + lineEnd);
    const RunResult result = RunWithConfig(config);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.diagnostics, "");
    EXPECT_EQ(result.console, CompleteConsole(ProgressLine(1, "ALL")));
    EXPECT_EQ(box_.Read("info/bulletin.htm"),
              IndexPageWith("http://box.example.org/"));
    // The other spelling of the option.
    box_.Write("info/bulletin.htm", "old page");
    EXPECT_EQ(
        box_.Run(StandardInput::Endless(), {"--config=" + config}).exitStatus,
        0);
    EXPECT_EQ(box_.Read("info/bulletin.htm"),
              IndexPageWith("http://box.example.org/"));
  }
}

TEST_F(ConfigFileTest, ABadLineEndsTheRunBeforeAnythingIsWritten) {
  const std::string config = configDirectory_.PathOf("box.conf");
  configDirectory_.Write("box.conf",
                         "# box\nHOMEPAGEURL http://a/\nHOMEPAGE http://b/\n");
  ExpectNothingWritten(
      RunWithConfig(config),
      config + " line 3: not a comment or a known setting (HOMEPAGEURL, USER, CODEPAGE, FEED, BASEURL, TIMEZONE): "
               "HOMEPAGE http://b/ (error 5: invalid text or line)");
}

TEST_F(ConfigFileTest, AnUnknownCodePageEndsTheRunBeforeAnythingIsWritten) {
  const std::string config = configDirectory_.PathOf("box.conf");
  configDirectory_.Write("box.conf", "HOMEPAGEURL http://a/\nCODEPAGE 4370\n");
  ExpectNothingWritten(
      RunWithConfig(config),
      config +
          " line 2: CODEPAGE: code page 4370 is not known to iconv "
          "(iconv --list names those it knows) (error 5: invalid text "
          "or line)");
}

// The report is one line of printable ASCII: a line end, a terminal's escape
// sequence or a byte of a code page in the file's line are shown in hex.
TEST_F(ConfigFileTest, TheReportShowsTheBadLineInPrintableAscii) {
  const std::string config = configDirectory_.PathOf("box.conf");
  configDirectory_.Write("box.conf", "HOME\x1b[2J\xe9\rPAGE http://b/\n");
  ExpectNothingWritten(
      RunWithConfig(config),
      config + " line 1: not a comment or a known setting (HOMEPAGEURL, "
               "USER, CODEPAGE, FEED, BASEURL, TIMEZONE): HOME\\x1b[2J\\xe9\\x0dPAGE http://b/ (error 5: invalid text or "
               "line)");
}

TEST_F(ConfigFileTest, ABadUrlEndsTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::string url;
    std::string fault;
  };
  const Case cases[] = {
      {"http://a/ b", "holds a blank at byte 10"},
      {"http://a/\tb", "holds the control character 9 at byte 10"},
      {"http://a/\"><script>", "holds \" at byte 10"},
      {"http://a/<b", "holds < at byte 10"},
      {"http://a/>", "holds > at byte 10"},
      {"", "is empty"},
  };
  const std::string config = configDirectory_.PathOf("box.conf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    configDirectory_.Write("box.conf", "\r\nHOMEPAGEURL " + c.url + "\r\n");
    ExpectNothingWritten(RunWithConfig(config),
                         config + " line 2: the URL of HOMEPAGEURL " + c.fault +
                             " (error 5: invalid text or line)");
  }
}

// The zone is looked up on the host, in its tz database.
TEST_F(ConfigFileTest, ABadFeedSettingEndsTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::string lines;
    std::string report;
  };
  const Case cases[] = {
      {"FEED 30\n", " line 2: FEED needs BASEURL, the URL of the directory "
                    "that serves INFOPATH"},
      {"FEED 30\nBASEURL boards/\n",
       " line 3: the URL of BASEURL is not an absolute http: or https: URL"},
      {"FEED 2000\nBASEURL http://box/\n",
       " line 2: the number of messages of FEED is not a whole number from 1 "
       "to 1000"},
      {"FEED 30\nBASEURL http://box/\nTIMEZONE Europe/Atlantis\n",
       " line 4: TIMEZONE: time zone Europe/Atlantis is not in "
       "/usr/share/zoneinfo"},
      {"TIMEZONE Europe\n",
       " line 2: TIMEZONE: time zone Europe: cannot read "
       "/usr/share/zoneinfo/Europe: not a regular file"},
  };
  const std::string config = configDirectory_.PathOf("box.conf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    configDirectory_.Write("box.conf", "HOMEPAGEURL http://a/\n" + c.lines);
    ExpectNothingWritten(RunWithConfig(config),
                         config + c.report + " (error 5: invalid text or line)");
  }
  configDirectory_.Write("box.conf",
                         "HOMEPAGEURL http://a/\nFEED 30\n"
                         "BASEURL http://box.example.org/boards/\n"
                         "TIMEZONE Europe/Berlin\n");
  const RunResult result = RunWithConfig(config);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.diagnostics, "");
}

TEST_F(ConfigFileTest, AMissingConfigFileNamedOnTheCommandLineIsAFailure) {
  const std::string config = configDirectory_.PathOf("missing.conf");
  ExpectNothingWritten(RunWithConfig(config),
                       "configuration file not found: " + config +
                           " (error 53: file not found)");
}

TEST_F(ConfigFileTest, AConfigFileThatCannotBeReadIsAFailure) {
  // A directory in its place, for root too.
  configDirectory_.MakeDirectory("box.conf");
  const std::string directory = configDirectory_.PathOf("box.conf");
  ExpectNothingWritten(RunWithConfig(directory),
                       "cannot read " + directory +
                           ": not a regular file (error 75: access "
                           "denied)");
}

TEST_F(ConfigFileTest, AConfigFileThatTheUserMayNotReadIsAFailure) {
  // Mode 000 stops an unprivileged user, its owner too: root runs the
  // program as uid 65534. The mailbox itself is open to all, so that the
  // configuration file is the one thing that is refused.
  const std::string config = configDirectory_.PathOf("box.conf");
  configDirectory_.Write("box.conf", "HOMEPAGEURL http://a/\n");
  ASSERT_EQ(chmod(config.c_str(), 0), 0);
  for (const Mailbox* tree : {&box_, &configDirectory_}) {
    std::filesystem::permissions(tree->root(), std::filesystem::perms::all);
  }
  const RunResult result = box_.RunProgram(
      ConverterBinary(), StandardInput::Endless(),
      [] {
        if (geteuid() != 0) return;
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0) {
          _exit(125);
        }
      },
      {"--config", config});
  ExpectNothingWritten(result, "cannot open " + config +
                                   ": Permission denied (error 75: access "
                                   "denied)");
}

}  // namespace
}  // namespace boardbook::testing
