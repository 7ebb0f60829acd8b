// The run as a whole: console, exit status and index page.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "mailbox_fixture.h"
#include "page/charset_map.h"
#include "platform/code_page.h"
#include "text/text.h"

namespace boardbook::testing {
namespace {

// Most tests start from these settings. Reports show the directory as INFO, while the tests create
// it on the host as info.
const std::string kSettings =
    CrLf({"INFOPATH info", "BOXADDRESS db0tst", "BOXHEADER Test Box"});
// Built from kSettings: the address db0tst, a space and the header Test Box, in capitals, then the
// fixed ending. A change to the settings must be made here too.
const std::string kIndexTitle = "DB0TST TEST BOX - Bulletins";
// The two empty strings are two blank lines. This is all the console shows when the run fails
// before its settings are read; later failures are compared with ConsoleStart() instead.
const std::string kBanner = CrLf({"Boardbook to HTML KELPA V1.15", "", ""});

TEST(RunTest, EmptyBoardIndexGivesAFramedIndexPage) {
  // Three indexes without a board: no bytes, a lone 0x1a, and a 0x1a followed by a line. 0x1a is
  // the DOS end-of-text mark, so ALL after it must not be read. The literal is split because a hex
  // escape takes in every hex digit that follows, and A is one.
  for (const std::string boardIndex : {"", "\x1a", "\x1a" "ALL\r\n"}) {
    Mailbox box;
    box.Write("init.bcm", kSettings);
    box.Write("BULLETIN.BCM", boardIndex);
    // The run does not create the INFOPATH directory; without it the run would end with error 76.
    box.MakeDirectory("info");
    // The board index is never polled: an empty standard input is not seen.
    const RunResult result = box.Run(StandardInput::Bytes(""));
    EXPECT_EQ(result.console, CompleteConsole(""));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.diagnostics, "");
    EXPECT_EQ(box.Read("info/bulletin.htm"), IndexPage(kIndexTitle, ""));
  }
}

// The page is spelled out here instead of built with IndexPage, so that its frame is fixed
// independently of the helper the other tests compare with.
TEST(RunTest, IndexPageIsByteExact) {
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", "");
  box.MakeDirectory("info");
  box.Run();
  // The address is set outside this test and appears twice in the page, as the link's target and
  // in its text.
  const std::string url = BOARDBOOK_HOMEPAGE_URL;
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            "<HTML>\r\n"
            "<HEAD>\r\n"
            "<TITLE>DB0TST TEST BOX - Bulletins</TITLE>\r\n"
            "</HEAD>\r\n"
            "<BODY>\r\n"
            "<BODY BACKGROUND=\"back.jpg\" BGCOLOR=\"#000000\"\r\n"
            " TEXT=\"#FFFFFF\" LINK=\"#DDDD00\" ALINK=\"#FFFF00\" "
            "VLINK=\"#888800\">\r\n"
            "</BODY>\r\n"
            "<H2><B><U>DB0TST TEST BOX - Bulletins</H5></U></B>\r\n"
            "<MENU>\r\n"
            "<BR>\r\n"
            "<A HREF=\"" + url + "\">Server Homepage " + url + "</A>\r\n"
            "<BR>\r\n"
            "</MENU>\r\n"
            "</HTML>\r\n");
}

TEST(RunTest, TitleIsWrittenUnchanged) {
  Mailbox box;
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER <&\">"}));
  box.Write("BULLETIN.BCM", "");
  box.MakeDirectory("info");
  box.Run();
  // The header's <, & and quote reach the page unescaped. The title begins with a space because no
  // BOXADDRESS is set: an empty address, the space, then the header.
  EXPECT_EQ(box.Read("info/bulletin.htm"), IndexPage(" <&\"> - Bulletins", ""));
}

TEST(RunTest, MissingSettingsFileEndsTheRunAfterTheBanner) {
  Mailbox box;
  box.Write("BULLETIN.BCM", CrLf({"ALL"}));
  box.Write("info/bulletin.htm", "old page");
  const RunResult result = box.Run();
  EXPECT_EQ(result.console, kBanner);
  EXPECT_EQ(result.exitStatus, 1);
  // Where the file was looked for, as the host spells it.
  EXPECT_EQ(result.diagnostics, "boardbook2html: init.bcm: no init.bcm in " +
                                    box.root() +
                                    " (error 53: file not found)\n");
  // The exact list of files shows that the failed run left nothing new behind, such as a
  // half-written page.
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"BULLETIN.BCM", "info/bulletin.htm"}));
  EXPECT_EQ(box.Read("info/bulletin.htm"), "old page");
}

// The settings are read, so the console gets past the banner, but the run fails before it touches
// the index page of an earlier run.
TEST(RunTest, MissingBoardIndexLeavesAnOldIndexPageAlone) {
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("info/bulletin.htm", "old page");
  const RunResult result = box.Run();
  EXPECT_EQ(result.console, ConsoleStart());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics,
            "boardbook2html: BULLETIN.BCM: no BULLETIN.BCM in " + box.root() +
                " (error 53: file not found)\n");
  EXPECT_EQ(box.Read("info/bulletin.htm"), "old page");
}

TEST(RunTest, MissingInfoPathDirectoryCreatesNoPage) {
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf({"ALL"}));
  const RunResult result = box.Run();
  // No progress line follows for ALL: the missing directory ends the run before the first board is
  // handled.
  EXPECT_EQ(result.console, ConsoleStart());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics,
            "boardbook2html: INFO\\bulletin.htm: no directory INFO in " +
                box.root() + " (error 76: path not found)\n");
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"BULLETIN.BCM", "init.bcm"}));
}

// A file found on the host that cannot be used: the report names it as the
// mailbox does and where the host has it.
TEST(RunTest, UnusableBoardIndexIsNamedWithItsHostPath) {
  Mailbox box;
  box.Write("init.bcm", kSettings);
  // Writing a file below bulletin.bcm makes that name a directory. Its lower case also shows that
  // the name is found whatever its letters, and that the report gives both spellings.
  box.Write("bulletin.bcm/keep", "");
  box.MakeDirectory("info");
  const RunResult result = box.Run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics, "boardbook2html: BULLETIN.BCM (" + box.root() +
                                    "/bulletin.bcm) is a directory (error 75: "
                                    "access denied)\n");
  EXPECT_FALSE(box.Exists("info/bulletin.htm"));
}

// Keywords, the path and the file names differ in case from what the program asks for, and the
// path uses a slash. The console and the link's text show ALL, while the link's target keeps the
// lower-case all.
TEST(RunTest, SettingsInMixedCaseFindLowerCaseDirectories) {
  Mailbox box;
  box.Write("init.bcm",
            CrLf({"infopath Mail/Boards", "BoxAddress db0tst", "boxheader x"}));
  box.Write("bulletin.bcm", CrLf({"all"}));
  box.Write("mail/boards/all/list.bcm", CrLf({"9C1FTE1"}));
  const RunResult result = box.Run();
  EXPECT_EQ(result.console, CompleteConsole(ProgressLine(1, "ALL")));
  EXPECT_EQ(box.Read("mail/boards/bulletin.htm"),
            IndexPage("DB0TST X - Bulletins",
                      CrLf({"<LI><A HREF=\"all/list.htm\"><B><U>ALL</B></U>"
                            "</A>(1)"})));
  EXPECT_TRUE(box.Exists("mail/boards/all/list.htm"));
}

TEST(RunTest, SettingsFileFoundInAnyLetterCase) {
  Mailbox box;
  box.Write("INIT.BCM", kSettings);
  box.Write("Bulletin.Bcm", "");
  box.MakeDirectory("info");
  const RunResult result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(box.Exists("info/bulletin.htm"));
}

// Standard input that stops the run: Escape or its end. A stopped run
// changes no page: the index page of the run before stays whole, and so do
// the pages of the boards handled before the stop.
TEST(RunTest, EscapeOrEndOfInputStopsBetweenIndexLinesAndChangesNoPage) {
  // One byte of input is read before each board, so boardsHandled is the number of bytes before
  // Escape or before the end. With "ab", Escape, "cd", a lets ONE through, b lets TWO through, and
  // Escape stops the run before THREE. With "xyz" three boards pass and the end of input is met
  // before FOUR.
  struct Case {
    const char* name;
    std::string input;
    int boardsHandled;
    const char* notice;
  };
  // The Escape literal is split before "cd" because c and d are hex digits and would be taken into
  // the escape. The notices for ended input stop at "; " since more text follows them.
  const Case cases[] = {
      {"Escape first", "\x1b", 0, "stopped by Escape; no page was changed"},
      {"empty input", "", 0,
       "stopped: standard input has ended, and no page was changed; "},
      {"keys typed ahead, then Escape", "ab\x1b" "cd", 2,
       "stopped by Escape; no page was changed"},
      {"input used up", "xyz", 3,
       "stopped: standard input has ended, and no page was changed; "},
  };
  const std::string boards[] = {"ONE", "TWO", "THREE", "FOUR"};
  const std::string oldIndex = "the index page of the run before";
  const std::string oldPage = "the page of the run before";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox box;
    box.Write("init.bcm", kSettings);
    box.Write("BULLETIN.BCM", CrLf({"ONE", "TWO", "THREE", "FOUR"}));
    box.Write("info/bulletin.htm", oldIndex);
    box.Write("info/ONE/list.bcm", CrLf({"9C1FTE1"}));
    box.Write("info/ONE/list.htm", oldPage);
    box.Write("info/TWO/list.htm", oldPage);  // its list is gone
    const RunResult result = box.Run(StandardInput::Bytes(c.input));

    // What the walk reports for each board: ONE has its list, TWO has a directory but no list
    // (error 53), and THREE has no directory (error 76). The index is capped at 2, which would
    // give any later board THREE's status.
    const std::string statuses[] = {"", "   error 53", "   error 76"};
    std::string progress;
    for (int i = 0; i < c.boardsHandled; ++i) {
      progress += ProgressLine(1, boards[i], statuses[std::min(i, 2)]);
    }
    EXPECT_EQ(result.console, ConsoleStart() + progress);
    // A stop has its own status, apart from 0 for success and 1 for a failure.
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.diagnostics.find(std::string("boardbook2html: ") +
                                      c.notice),
              std::string::npos)
        << result.diagnostics;
    // ONE was due for a new page and TWO has lost its list, so in the rows that get past them
    // neither a replacement nor a removal may have reached the disk.
    EXPECT_EQ(box.Read("info/bulletin.htm"), oldIndex);
    EXPECT_EQ(box.Read("info/ONE/list.htm"), oldPage);
    EXPECT_EQ(box.Read("info/TWO/list.htm"), oldPage);
    EXPECT_EQ(box.Files(), (std::vector<std::string>{
                               "BULLETIN.BCM", "info/ONE/list.bcm",
                               "info/ONE/list.htm", "info/TWO/list.htm",
                               "info/bulletin.htm", "init.bcm"}));
  }
}

// --help, --version (-h, -V), --print-charset-map and a bad command line
// read and write no mailbox file: in a whole mailbox nothing is converted,
// and the console stays empty.
TEST(RunTest, CommandLineOptionsTouchNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string output;      // exactly, or "" for the usage text
    std::string errorStart;  // what standard error begins with
  };
  // The first option that asks for output decides: --bogus after --version or after a code page is
  // not reported. Status 2 is for a bad command line, while a well-formed request for an unknown
  // code page gives 1. The last row shows that bytes of an argument that could control a terminal
  // are printed in hex.
  const Case cases[] = {
      {{"--help"}, 0, "", ""},
      {{"--version"}, 0, "boardbook2html 1.15\n", ""},
      {{"--version", "--bogus"}, 0, "boardbook2html 1.15\n", ""},
      {{"-h"}, 0, "", ""},
      {{"-V"}, 0, "boardbook2html 1.15\n", ""},
      {{"/srv/box"}, 2, "", "boardbook2html: unexpected argument '/srv/box'"},
      {{"-v"}, 2, "", "boardbook2html: unknown option '-v'"},
      {{"--config"}, 2, "", "boardbook2html: option --config needs a file"},
      {{"--print-charset-map", "850", "--bogus"},
       0,
       NginxCharsetMap("850", LoadCodePage("850")),
       ""},
      {{"--print-charset-map=999"},
       1,
       "",
       "boardbook2html: code page 999 is not known to iconv"},
      {{"--print-charset-map"},
       2,
       "",
       "boardbook2html: option --print-charset-map needs a code page number"},
      {{"-\x1b[2J\xe9"},
       2,
       "",
       "boardbook2html: unknown option '-\\x1b[2J\\xe9'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    Mailbox box;
    box.Write("init.bcm", kSettings);
    box.Write("BULLETIN.BCM", CrLf({"ALL"}));
    box.Write("info/ALL/list.bcm", CrLf({"9C1FTE1"}));
    box.Write("info/ALL/list.htm", "old page");

    const RunResult result = box.Run(StandardInput::Bytes(""), c.arguments);

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // An empty output means the usage text only together with status 0. For the failing rows the
    // other branch requires an empty console, as their report goes to standard error.
    if (c.exitStatus == 0 && c.output.empty()) {
      EXPECT_TRUE(result.console.starts_with("Usage: boardbook2html"))
          << result.console;
      // The usage text is not compared as a whole; it only has to name these files, options and
      // sections, so its wording may change.
      for (const char* named :
           {"--config FILE", "init.bcm", "BULLETIN.BCM", "list.bcm",
            "bulletin.htm", "list.htm", "Exit status", "man boardbook2html"}) {
        EXPECT_NE(result.console.find(named), std::string::npos) << named;
      }
    } else {
      EXPECT_EQ(result.console, c.output);
    }
    if (c.errorStart.empty()) {
      EXPECT_EQ(result.diagnostics, "");
    } else {
      EXPECT_TRUE(result.diagnostics.starts_with(c.errorStart))
          << result.diagnostics;
      // Only reports of a bad command line have to point to --help; the unknown code page need
      // not.
      if (c.exitStatus == 2) {
        EXPECT_NE(result.diagnostics.find("--help"), std::string::npos);
      }
    }
    // The mailbox is ready to be converted, so a run that went on by mistake would show up here as
    // a new info/bulletin.htm.
    EXPECT_EQ(box.Files(),
              (std::vector<std::string>{"BULLETIN.BCM", "info/ALL/list.bcm",
                                        "info/ALL/list.htm", "init.bcm"}));
    EXPECT_EQ(box.Read("info/ALL/list.htm"), "old page");
  }
}

// Each report is one line of printable ASCII, whatever bytes the mailbox's
// names hold, and a bad line is named by its file and its number. "@" stands
// for the mailbox's root.
TEST(RunTest, ReportsNameTheBadLineAndShowOtherBytesInHex) {
  struct Case {
    const char* what;
    std::string boardIndex;
    int exitStatus;
    std::string diagnostics;
  };
  // One byte more than a line may hold: the report gives the limit as 32767, so this line has
  // 32768.
  const std::string longLine(kMaxTextLength + 1, 'X');
  // Trouble with one board is reported and the walk goes on, so the first row ends with 0. Trouble
  // in the board index ends the run with 1: SHORT stands after the long line and gets no report.
  // The line numbers follow from the lists written below: SHORT's third code has 5 characters,
  // EMPTY's second line has none.
  const Case cases[] = {
      {"boards with a short line, an empty line and a name of any bytes",
       CrLf({"SHORT", "EMPTY", std::string("A\xe9\x1b") + "B", "GOOD"}), 0,
       "boardbook2html: board SHORT: INFO\\SHORT\\list.bcm "
       "(@/info/SHORT/list.bcm) line 3: a message code shorter than 6 "
       "characters (error 5: invalid text or line)\n"
       "boardbook2html: board EMPTY: INFO\\EMPTY\\list.bcm "
       "(@/info/EMPTY/list.bcm) line 2: a message code shorter than 6 "
       "characters (error 5: invalid text or line)\n"
       "boardbook2html: board A\\xe9\\x1bB: not usable as a file name: "
       "INFO\\A\\xe9\\x1bB\\list.bcm (error 64: bad file name)\n"},
      {"a board index line too long", CrLf({"GOOD", longLine, "SHORT"}), 1,
       "boardbook2html: BULLETIN.BCM (@/BULLETIN.BCM) line 2: a line longer "
       "than 32767 bytes (error 5: invalid text or line)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    box.Write("init.bcm", kSettings);
    box.Write("BULLETIN.BCM", c.boardIndex);
    box.Write("info/SHORT/list.bcm", CrLf({"9C1FTE1", "9C1FTE2", "9C1FT"}));
    box.Write("info/EMPTY/list.bcm", CrLf({"9C1FTE1", "", "9C1FTE3"}));
    box.Write("info/GOOD/list.bcm", CrLf({"9C1FTE1"}));

    const RunResult result = box.Run();

    std::string diagnostics = c.diagnostics;
    // Replaces every mark, one per pass, searching from the start each time. It ends only because
    // the root's own path holds no "@".
    for (std::size_t at; (at = diagnostics.find('@')) != std::string::npos;) {
      diagnostics.replace(at, 1, box.root());
    }
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.diagnostics, diagnostics);
  }
}

// Files that are read as the mailbox's rules say but can hardly mean what
// they say get a warning on standard error; what is read and written stays
// as it is without the warning. "@" stands for the mailbox's root.
TEST(RunTest, WarningsForFilesThatCannotMeanWhatTheySay) {
  struct Case {
    const char* what;
    std::string settings;
    // Without a value no BULLETIN.BCM is written, so the run fails with error 53 after the warning
    // about the settings.
    std::optional<std::string> boardIndex;
    std::string list;  // of the board ONE
    int exitStatus;
    std::string diagnostics;
    // Without a value no index page may exist after the run.
    std::optional<std::string> indexPage;
  };
  // Each line has 16 bytes and the loop still adds one at exactly 40000, so the list ends at 40016
  // bytes. With no CR in it, this is a single line well over the limit of 32767.
  const std::string longList = [] {
    std::string list;
    while (list.size() <= 40000) list += "9C1FTE1 message\n";
    return list;
  }();
  const std::string listed =
      CrLf({"<LI><A HREF=\"ONE/list.htm\"><B><U>ONE</B></U></A>(1)"});
  // Only CR ends a line, so a file with LF alone is one long line. In init.bcm the INFOPATH value
  // then swallows the BOXHEADER line, and the run fails on a directory name with line feeds in it.
  // In BULLETIN.BCM both names become one unusable board, listed with a count of 0. A list over
  // the limit gets no warning of its own; its error carries the hint about LF.
  const Case cases[] = {
      {"init.bcm without INFOPATH", CrLf({"BOXHEADER Test Box"}),
       std::nullopt, "", 1,
       "boardbook2html: warning: init.bcm (@/init.bcm) has no INFOPATH line: "
       "the pages go to the root directory /\n"
       "boardbook2html: BULLETIN.BCM: no BULLETIN.BCM in @ (error 53: file not "
       "found)\n",
       std::nullopt},
      {"init.bcm with LF line ends", "INFOPATH info\nBOXHEADER Test Box\n",
       CrLf({"ONE"}), "", 1,
       "boardbook2html: warning: init.bcm (@/init.bcm) holds LF line ends but "
       "no CR: it is read as a single line\n"
       "boardbook2html: not usable as a file name: INFO\\x0aBOXHEADER TEST "
       "BOX\\x0a\\bulletin.htm (error 64: bad file name)\n",
       std::nullopt},
      {"BULLETIN.BCM with LF line ends", kSettings, "ONE\nTWO\n",
       CrLf({"9C1FTE1"}), 0,
       "boardbook2html: warning: BULLETIN.BCM (@/BULLETIN.BCM) holds LF line "
       "ends but no CR: it is read as a single line\n"
       "boardbook2html: board ONE\\x0aTWO\\x0a: not usable as a file name: "
       "INFO\\ONE\\x0aTWO\\x0a\\list.bcm (error 64: bad file name)\n",
       IndexPage(kIndexTitle, CrLf({"<LI><B><U>ONE\nTWO\n(0)</B></U>"}))},
      {"list.bcm with LF line ends", kSettings, CrLf({"ONE"}),
       "9C1FTE1\n9C1FTE1\n", 0,
       "boardbook2html: warning: INFO\\ONE\\list.bcm (@/info/ONE/list.bcm) "
       "holds LF line ends but no CR: it is read as a single line\n",
       IndexPage(kIndexTitle, listed)},
      {"list.bcm with LF line ends, longer than a line", kSettings,
       CrLf({"ONE"}), longList, 0,
       "boardbook2html: board ONE: INFO\\ONE\\list.bcm (@/info/ONE/list.bcm) "
       "line 1: a line longer than 32767 bytes; its lines seem to end with LF "
       "alone, which ends no line (error 5: invalid text or line)\n",
       IndexPage(kIndexTitle, CrLf({"<LI><B><U>ONE(0)</B></U>"}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    box.Write("init.bcm", c.settings);
    if (c.boardIndex) box.Write("BULLETIN.BCM", *c.boardIndex);
    // Written in every row, even where it is empty, which also creates the info directory that the
    // index page needs.
    box.Write("info/ONE/list.bcm", c.list);

    const RunResult result = box.Run();

    std::string diagnostics = c.diagnostics;
    for (std::size_t at; (at = diagnostics.find('@')) != std::string::npos;) {
      diagnostics.replace(at, 1, box.root());
    }
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.diagnostics, diagnostics);
    EXPECT_EQ(box.Read("info/bulletin.htm"), c.indexPage);
    // True only for the row whose list was read as a single line and still gave a page for the
    // board.
    if (c.indexPage == IndexPage(kIndexTitle, listed)) {
      // The list is "9C1FTE1", LF, "9C1FTE1", LF in one line. The first code fills columns 1 to 7
      // and the LF column 8, so columns 9 to 14 give 9C1FTE without its final 1, while the link
      // keeps the whole first code. The count of 1 in the index page agrees with this single
      // entry.
      EXPECT_EQ(box.Read("info/ONE/list.htm"),
                BoardPage("TEST BOX - List Board ONE",
                          // Columns 9 to 14 hold the second code.
                          " 1) 9C1FTE 01.12.1999 15:58:56 <A HREF=\"9C1FTE1\">"
                          "</A>     <BR>\r\n"));
    }
  }
}

}  // namespace
}  // namespace boardbook::testing
