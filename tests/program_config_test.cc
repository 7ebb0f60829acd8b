#include "run/program_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/memory_env.h"
#include "text/failure.h"
#include "text/text.h"

namespace boardbook {
namespace {

using testing::MemoryEnv;

constexpr char kPath[] = "/etc/boardbook2html.conf";
constexpr char kDefault[] = "http://localhost/";

// The configuration read from a file of `bytes` at kPath, handed out in
// `pieces`; the file must be closed afterwards, whatever happened.
ProgramConfig ReadFrom(const std::string& bytes,
                       std::vector<std::size_t> pieces = {}) {
  MemoryEnv env;
  env.files[kPath] = bytes;
  env.pieceSizes = std::move(pieces);
  // A destructor does the check because ReadProgramConfig may leave by an exception, which would
  // skip a check written after the call. closedCheck is declared after env and so is destroyed
  // before it, while its reference still holds.
  struct ClosedCheck {
    MemoryEnv& env;
    ~ClosedCheck() { EXPECT_EQ(env.openFiles(), 0); }
  } closedCheck{env};
  // The false says that nobody asked for this file by name, so it might be missing. Here it is
  // there even for empty bytes, since its entry was set above.
  return ReadProgramConfig(env, {kPath, false, kDefault});
}

// The report of the failure that reading `bytes` gives, or "" when there is
// none.
std::string FailureOf(const std::string& bytes) {
  try {
    ReadFrom(bytes);
  } catch (const Failure& failure) {
    // Checked here so that each bad line has to give this number besides its text.
    EXPECT_EQ(failure.number(), FailureNumber::kInvalidArgument);
    // The return type copies the text before the exception object goes.
    return failure.what();
  }
  return "";
}

TEST(ProgramConfigTest, ReadsTheHomepageUrl) {
  struct Case {
    const char* name;
    std::string file;
    const char* url;
  };
  const Case cases[] = {
      {"empty file", "", kDefault},
      {"comments and empty lines only", "# a comment\n\n#HOMEPAGEURL x\n",
       kDefault},
      {"LF lines", "# box\nHOMEPAGEURL http://box.example.org/\n",
       "http://box.example.org/"},
      {"CR LF lines", "# box\r\n\r\nHOMEPAGEURL http://box.example.org/\r\n",
       "http://box.example.org/"},
      {"a last line without its end", "HOMEPAGEURL http://a/b",
       "http://a/b"},
      {"the key in any letter case", "HomePageUrl http://a/\n", "http://a/"},
      {"the value keeps its case, bytes above 127 and its own #",
       "HOMEPAGEURL HTTP://Box/\xe4#Top\n", "HTTP://Box/\xe4#Top"},
      {"a later line wins", "HOMEPAGEURL http://a/\nHOMEPAGEURL http://b/\n",
       "http://b/"},
      {"only one CR is a line end", "HOMEPAGEURL http://a/\r\n", "http://a/"},
      {"blanks and tabs that end the line are dropped",
       "HOMEPAGEURL http://a/ \t \r\n", "http://a/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFrom(c.file).homepageUrl, c.url);
    // The same file handed out one byte at a time.
    EXPECT_EQ(ReadFrom(c.file, {1}).homepageUrl, c.url);
  }
}

TEST(ProgramConfigTest, ABadLineIsAFailureThatNamesTheFileAndTheLine) {
  struct Case {
    const char* name;
    std::string file;
    const char* report;
  };
  const std::string path = kPath;
  const Case cases[] = {
      {"an unknown key", "# box\nHOMEPAGE http://a/\n",
       " line 2: not a comment or a known setting (HOMEPAGEURL, USER, CODEPAGE, FEED, BASEURL, TIMEZONE): "
       "HOMEPAGE http://a/"},
      {"a blank before a comment", "\n\n #x\n",
       " line 3: not a comment or a known setting (HOMEPAGEURL, USER, CODEPAGE, FEED, BASEURL, TIMEZONE):  #x"},
      {"a line of blanks", "  \r\n",
       " line 1: not a comment or a known setting (HOMEPAGEURL, USER, CODEPAGE, FEED, BASEURL, TIMEZONE):   "},
      {"a tab after the key", "HOMEPAGEURL\thttp://a/\n",
       " line 1: not a comment or a known setting (HOMEPAGEURL, USER, CODEPAGE, FEED, BASEURL, TIMEZONE): "
       "HOMEPAGEURL\thttp://a/"},
      {"a key with =", "HOMEPAGEURL=http://a/\n",
       " line 1: not a comment or a known setting (HOMEPAGEURL, USER, CODEPAGE, FEED, BASEURL, TIMEZONE): "
       "HOMEPAGEURL=http://a/"},
      {"no URL", "HOMEPAGEURL\n", " line 1: the URL of HOMEPAGEURL is empty"},
      {"an empty URL", "HOMEPAGEURL \n",
       " line 1: the URL of HOMEPAGEURL is empty"},
      {"two blanks", "HOMEPAGEURL  http://a/\n",
       " line 1: the URL of HOMEPAGEURL holds a blank at byte 1"},
      {"a blank inside", "HOMEPAGEURL http://a/ b\r\n",
       " line 1: the URL of HOMEPAGEURL holds a blank at byte 10"},
      {"blanks alone", "HOMEPAGEURL  \t \n",
       " line 1: the URL of HOMEPAGEURL is empty"},
      {"a CR inside the line", "HOMEPAGEURL http://a/\r\r\n",
       " line 1: the URL of HOMEPAGEURL holds the control character 13 at "
       "byte 10"},
      {"a NUL", std::string("HOMEPAGEURL http://a\0/\n", 23),
       " line 1: the URL of HOMEPAGEURL holds the control character 0 at "
       "byte 9"},
      {"a double quote", "HOMEPAGEURL http://a/\"onclick=x\n",
       " line 1: the URL of HOMEPAGEURL holds \" at byte 10"},
      {"a <", "HOMEPAGEURL http://a/<b>\n",
       " line 1: the URL of HOMEPAGEURL holds < at byte 10"},
      {"a >", "HOMEPAGEURL http://a/>\n",
       " line 1: the URL of HOMEPAGEURL holds > at byte 10"},
      {"no account name", "USER\n",
       " line 1: the account name of USER is empty"},
      {"an account name with a blank", "user mail box\n",
       " line 1: the account name of USER holds a blank or control character "
       "at byte 5"},
      {"an unknown code page", "HOMEPAGEURL http://a/\nCODEPAGE 999\n",
       " line 2: CODEPAGE: code page 999 is not known to iconv (iconv --list "
       "names those it knows)"},
      {"a code page by its name, shown without its control character",
       "CodePage CP437\x1b\n",
       " line 1: CODEPAGE: a code page is given by its number (such as 437), "
       "not CP437\x1b"},
      {"a multi-byte code page", "CODEPAGE 932\n",
       " line 1: CODEPAGE: code page 932 is not a single-byte code page"},
      {"FEED 0", "FEED 0\nBASEURL http://a/\n",
       " line 1: the number of messages of FEED is not a whole number from 1 "
       "to 1000"},
      {"FEED 1001", "FEED 1001\n",
       " line 1: the number of messages of FEED is not a whole number from 1 "
       "to 1000"},
      {"FEED with a sign", "FEED +30\n",
       " line 1: the number of messages of FEED is not a whole number from 1 "
       "to 1000"},
      {"FEED without a number", "FEED\n",
       " line 1: the number of messages of FEED is not a whole number from 1 "
       "to 1000"},
      {"FEED without BASEURL, named by its line",
       "HOMEPAGEURL http://a/\nFEED 30\n# no BASEURL\n",
       " line 2: FEED needs BASEURL, the URL of the directory that serves "
       "INFOPATH"},
      {"a relative BASEURL", "BASEURL boards/\n",
       " line 1: the URL of BASEURL is not an absolute http: or https: URL"},
      {"an ftp: BASEURL", "BASEURL ftp://box/boards/\n",
       " line 1: the URL of BASEURL is not an absolute http: or https: URL"},
      {"one slash", "BASEURL http:/box/boards/\n",
       " line 1: the URL of BASEURL is not an absolute http: or https: URL"},
      {"no host", "BASEURL http:///boards/\n",
       " line 1: the URL of BASEURL names no host"},
      {"not a directory", "BASEURL http://box/boards\n",
       " line 1: the URL of BASEURL does not end with /"},
      {"only a host", "BASEURL http://box\n",
       " line 1: the URL of BASEURL does not end with /"},
      {"a password", "BASEURL https://box:secret@box.example.org/\n",
       " line 1: the URL of BASEURL names a user or password, which every "
       "reader of the feeds would see"},
      {"a query", "BASEURL http://box/?page=/\n",
       " line 1: the URL of BASEURL holds a query or fragment at byte 12"},
      {"a fragment", "BASEURL http://box/#top/\n",
       " line 1: the URL of BASEURL holds a query or fragment at byte 12"},
      {"a bad percent-encoding", "BASEURL http://box/%e/\n",
       " line 1: the URL of BASEURL holds a % without two hex digits at byte "
       "12"},
      {"a byte above 127", "BASEURL http://box/\xe4/\n",
       " line 1: the URL of BASEURL holds a byte above 127 at byte 12 (write "
       "it as %XX)"},
      {"a backslash", "BASEURL http://box/a\\b/\n",
       " line 1: the URL of BASEURL holds \\ at byte 13, which a URL cannot "
       "hold"},
      {"a blank", "BASEURL http://box/a b/\n",
       " line 1: the URL of BASEURL holds a blank at byte 13"},
      {"an unknown zone", "TIMEZONE Mars/Olympus\n",
       " line 1: TIMEZONE: time zone Mars/Olympus is not in "
       "/usr/share/zoneinfo"},
      {"a path for a zone", "TIMEZONE ../../etc/passwd\n",
       " line 1: TIMEZONE: time zone ../../etc/passwd is not named like a zone "
       "of the tz database (Europe/Berlin)"},
      {"a line too long",
       "#\n" + std::string(kMaxTextLength + 1, '#') + "\n",
       " line 2: longer than 32767 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf(c.file), path + c.report);
  }
  // The longest line there may be, with a CR LF end.
  EXPECT_EQ(FailureOf(std::string(kMaxTextLength, '#') + "\r\n"), "");
}

TEST(ProgramConfigTest, ReadsTheAccountName) {
  EXPECT_EQ(ReadFrom("HOMEPAGEURL http://a/\n").user, std::nullopt);
  EXPECT_EQ(ReadFrom("User mailbox\r\n").user, "mailbox");
  EXPECT_EQ(ReadFrom("USER mailbox \n").user, "mailbox");
  const ProgramConfig both =
      ReadFrom("USER first\nHOMEPAGEURL http://a/\nUSER Mail-Box_1$\n");
  EXPECT_EQ(both.user, "Mail-Box_1$");
  EXPECT_EQ(both.homepageUrl, "http://a/");
}

TEST(ProgramConfigTest, ReadsTheCodePage) {
  EXPECT_FALSE(ReadFrom("HOMEPAGEURL http://a/\n").codePage);
  const ProgramConfig config =
      ReadFrom("codepage 850\r\nHOMEPAGEURL http://a/\nCODEPAGE 437 \n");
  ASSERT_TRUE(config.codePage);
  EXPECT_EQ(*config.codePage, LoadCodePage("437"));
  EXPECT_EQ(config.homepageUrl, "http://a/");
}

// The configuration of `bytes` on an Env that has the zone Europe/Berlin.
ProgramConfig ReadWithZones(const std::string& bytes) {
  MemoryEnv env;
  env.files[kPath] = bytes;
  std::ifstream zone(std::string(kZoneDirectory) + "/Europe/Berlin",
                     std::ios::binary);
  std::ostringstream zoneBytes;
  zoneBytes << zone.rdbuf();
  env.files[std::string(kZoneDirectory) + "/Europe/Berlin"] = zoneBytes.str();
  return ReadProgramConfig(env, {kPath, false, kDefault});
}

// The offset of the feeds' zone of `config` at midsummer 2024.
std::int32_t MidsummerOffset(const ProgramConfig& config) {
  return config.feed->timeZone->OffsetAt(
      SecondsFromCivil({2024, 6, 21, 12, 0, 0}));
}

TEST(ProgramConfigTest, ReadsTheFeedSettings) {
  // Without FEED there are no feeds, whatever else is set.
  EXPECT_FALSE(ReadWithZones("BASEURL http://a/\nTIMEZONE Europe/Berlin\n")
                   .feed.has_value());

  const ProgramConfig berlin = ReadWithZones(
      "feed 0030\nBaseUrl HTTPS://Box.example.org:8443/~box/Boards%20A/\n"
      "TimeZone Europe/Berlin\n");
  ASSERT_TRUE(berlin.feed);
  EXPECT_EQ(berlin.feed->entryCount, 30);
  EXPECT_EQ(berlin.feed->baseUrl,
            "HTTPS://Box.example.org:8443/~box/Boards%20A/");
  EXPECT_EQ(MidsummerOffset(berlin), 7200);

  // The bounds, an IPv6 host, and the local zone without TIMEZONE.
  for (const auto& [text, count] :
       {std::pair{"FEED 1\n", 1}, std::pair{"FEED 1000\n", 1000}}) {
    const ProgramConfig config =
        ReadWithZones(std::string(text) + "BASEURL http://[::1]:8080/\n");
    ASSERT_TRUE(config.feed) << text;
    EXPECT_EQ(config.feed->entryCount, count);
    EXPECT_EQ(config.feed->baseUrl, "http://[::1]:8080/");
    EXPECT_EQ(MidsummerOffset(config),
              HostLocalTimeZone()->OffsetAt(
                  SecondsFromCivil({2024, 6, 21, 12, 0, 0})));
  }
}

// The bool decides what a missing file means: false gives the default URL, true a failure, with a
// number other than that of a bad line.
TEST(ProgramConfigTest, AMissingFileIsTheDefaultsUnlessNamed) {
  MemoryEnv env;
  EXPECT_EQ(ReadProgramConfig(env, {kPath, false, kDefault}).homepageUrl,
            kDefault);
  try {
    ReadProgramConfig(env, {"my.conf", true, kDefault});
    // Reached only when nothing was thrown; the test would otherwise pass without having seen the
    // failure.
    ADD_FAILURE() << "a missing --config file was read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::kFileNotFound);
    EXPECT_STREQ(failure.what(), "configuration file not found: my.conf");
  }
}

}  // namespace
}  // namespace boardbook
