// Board pages: one list.htm per board with a readable, non-empty list.bcm.
#include <gtest/gtest.h>

#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

// The header "Box" comes out as "BOX" in the expected titles.
const std::string kSettings = CrLf({"INFOPATH info", "BOXHEADER Box"});
const std::string kIndexTitle = " BOX - Bulletins";

// Each test runs on a fixture of its own, so it starts with just these settings and the info
// directory.
class BoardPageTest : public ::testing::Test {
 protected:
  BoardPageTest() {
    box.Write("init.bcm", kSettings);
    box.MakeDirectory("info");
  }

  // Makes `boards` the board index, one name a line, and runs the program once. Lists and old
  // pages must be in place before the call.
  RunResult RunBoards(std::initializer_list<std::string_view> boards) {
    box.Write("BULLETIN.BCM", CrLf(boards));
    return box.Run();
  }

  Mailbox box;
};

// After the link come a blank and columns of 13, 12 and 3 bytes with two blanks between them, so
// the third message, whose fields are empty, ends in 1 + 13 + 2 + 12 + 2 + 3 = 33 blanks. The
// subject is not padded; the second one fills its 38 bytes.
TEST_F(BoardPageTest, PageWithSeveralMessagesIsByteExact) {
  box.Write("info/all/list.bcm",
            CrLf({ListLine("9C1FTE1", "DL1ABC", "ALL", "DB0ABC", "7",
                           "Welcome to the box"),
                  ListLine("KC3NTT5", "DK2XY", "PACKET", "DB0XYZ.DEU", "123",
                           "A subject of exactly thirty-eight byte"),
                  ListLine("B7V9AF2", "", "", "", "", "")}));
  const RunResult result = RunBoards({"ALL"});
  EXPECT_EQ(result.console, CompleteConsole(ProgressLine(1, "ALL")));
  EXPECT_EQ(
      box.Read("info/all/list.htm"),
      BoardPage(
          "BOX - List Board ALL",
          " 1) DL1ABC 01.12.1999 15:58:56 <A HREF=\"9C1FTE1\">Welcome to the "
          "box</A> ALL            DB0ABC        7  <BR>\r\n"
          " 2) DK2XY  03.12.2010 23:59:56 <A HREF=\"KC3NTT5\">A subject of "
          "exactly thirty-eight byte</A> PACKET         DB0XYZ.DEU    "
          "123<BR>\r\n"
          " 3)        31.07.2001 09:21:00 <A HREF=\"B7V9AF2\"></A> " +
              std::string(32, ' ') + "<BR>\r\n"));
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            IndexPage(kIndexTitle,
                      CrLf({ListedBoardEntry("all", "ALL", "3")})));
}

// Fields that a list line does not reach are empty, not padded: after the link only the blanks
// between the columns remain, 1 + 2 + 2 = 5. The list of A also lacks a line end, and its line
// still counts.
TEST_F(BoardPageTest, LineLengthsAndColumns) {
  box.Write("info/a/list.bcm", "9C1FTE1");
  box.Write("info/b/list.bcm",
            CrLf({ListLine("9C1FTE1", "F", "T", "R", "N",
                           std::string(38, 'S') + "IGNORED")}));
  box.Write("info/c/list.bcm", CrLf({"9C1FTE1 DL1"}));
  RunBoards({"A", "B", "C"});
  const char* date = " 01.12.1999 15:58:56 ";
  // Exactly seven characters: all fields empty, the blanks between stay.
  EXPECT_EQ(box.Read("info/a/list.htm"),
            BoardPage("BOX - List Board A",
                      std::string(" 1) ") + date +
                          "<A HREF=\"9C1FTE1\"></A>     <BR>\r\n"));
  // Everything from position 117 on is ignored.
  EXPECT_EQ(box.Read("info/b/list.htm"),
            BoardPage("BOX - List Board B",
                      std::string(" 1) F     ") + date + "<A HREF=\"9C1FTE1\">" +
                          std::string(38, 'S') + "</A> " + Padded("T", 13) +
                          "  " + Padded("R", 12) + "  N  <BR>\r\n"));
  // A line that ends inside a field gives the shorter remainder.
  EXPECT_EQ(box.Read("info/c/list.htm"),
            BoardPage("BOX - List Board C",
                      std::string(" 1) DL1") + date +
                          "<A HREF=\"9C1FTE1\"></A>     <BR>\r\n"));
}

// Twelve messages take the numbers past one digit: " 9)" is followed by " 10)", each with one
// blank in front and no alignment. The count in the index has no such blank.
TEST_F(BoardPageTest, MessagesAreNumberedAndCounted) {
  std::string list;
  std::string lines;
  for (int i = 1; i <= 12; ++i) {
    list += "A1A0000\r\n";
    lines += " " + std::to_string(i) +
             ")  10.01.2000 00:00:00 <A HREF=\"A1A0000\"></A>     <BR>\r\n";
  }
  box.Write("info/all/list.bcm", list);
  RunBoards({"ALL"});
  EXPECT_EQ(box.Read("info/all/list.htm"),
            BoardPage("BOX - List Board ALL", lines));
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            IndexPage(kIndexTitle,
                      CrLf({ListedBoardEntry("all", "ALL", "12")})));
}

TEST_F(BoardPageTest, ListWithoutReadableLineGivesAnEmptyPage) {
  // Two literals, because a hex escape would also take the hex digits 9C1F that follow. The Ctrl-Z
  // ends the list before its first line, but the file is not empty, so a page without messages is
  // expected, unlike for the zero-byte list of EMPTY below.
  box.Write("info/all/list.bcm", "\x1a" "9C1FTE1\r\n");
  RunBoards({"ALL"});
  EXPECT_EQ(box.Read("info/all/list.htm"),
            BoardPage("BOX - List Board ALL", ""));
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            IndexPage(kIndexTitle,
                      CrLf({ListedBoardEntry("all", "ALL", "0")})));
}

// Boards that get no page: the status, and no page left behind.
TEST_F(BoardPageTest, FailingAndEmptyBoardsLeaveNoPage) {
  struct Case {
    const char* board;
    std::optional<std::string> list;  // nothing: no list.bcm
    bool directory;
    const char* status;
  };
  // SHORT has five characters where a code needs seven, the second CR LF of BLANKEND is an empty
  // line of its own, and LONG exceeds the 32767 bytes of a text. In BLANK and BLANKEND a good line
  // comes first, so the failure strikes after a message was read.
  const Case cases[] = {
      {"EMPTY", "", true, ""},
      {"NOLIST", std::nullopt, true, "   error 53"},
      {"NODIR", std::nullopt, false, "   error 76"},
      {"BLANK", CrLf({"9C1FTE1", "", "9C1FTE1"}), true, "   error 5"},
      {"SHORT", CrLf({"9C1FT", "9C1FTE1"}), true, "   error 5"},
      {"BLANKEND", CrLf({"9C1FTE1", ""}), true, "   error 5"},
      {"LONG", std::string(40000, 'x') + "\r\n", true, "   error 5"},
  };
  std::string progress;
  std::string entries;
  std::string boardIndex;
  for (const Case& c : cases) {
    const std::string dir = std::string("info/") + c.board;
    if (c.list) box.Write(dir + "/list.bcm", *c.list);
    // An old page, so that the check at the end shows a removal and not just that nothing was
    // written. NODIR gets no file, as its directory must not exist.
    if (c.directory) box.Write(dir + "/list.htm", "stale page");
    progress += ProgressLine(1, c.board, c.status);
    // A board without a page stays in the index, with count 0 and no link.
    entries += CrLf({std::string("<LI><B><U>") + c.board + "(0)</B></U>"});
    boardIndex += std::string(c.board) + "\r\n";
  }
  // A good board after the failing ones is not affected by them.
  box.Write("info/good/list.bcm", CrLf({"9C1FTE1"}));
  progress += ProgressLine(1, "GOOD");
  entries += CrLf({ListedBoardEntry("good", "GOOD", "1")});
  box.Write("BULLETIN.BCM", boardIndex + "GOOD\r\n");

  const RunResult result = box.Run();
  EXPECT_EQ(result.console, CompleteConsole(progress));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(box.Read("info/bulletin.htm"), IndexPage(kIndexTitle, entries));
  for (const Case& c : cases) {
    EXPECT_FALSE(box.Exists(std::string("info/") + c.board + "/list.htm"))
        << c.board;
  }
  EXPECT_TRUE(box.Exists("info/good/list.htm"));
}

TEST_F(BoardPageTest, OldPagesAreReplacedCompletely) {
  box.Write("info/all/list.bcm", CrLf({"9C1FTE1"}));
  // Longer than the new page, so that any leftover of the old one would show.
  box.Write("info/all/list.htm", std::string(100000, 'o'));
  box.Write("info/news/list.bcm", CrLf({"9C1FTE1"}));
  box.Write("info/news/LIST.HTM", "old page in capitals");
  RunBoards({"ALL", "NEWS"});
  const std::string line =
      " 1)  01.12.1999 15:58:56 <A HREF=\"9C1FTE1\"></A>     <BR>\r\n";
  EXPECT_EQ(box.Read("info/all/list.htm"),
            BoardPage("BOX - List Board ALL", line));
  EXPECT_EQ(box.Read("info/news/LIST.HTM"),
            BoardPage("BOX - List Board NEWS", line));
  // The new page took over the spelling LIST.HTM; a second file here would mean that the old one
  // was not found.
  EXPECT_FALSE(box.Exists("info/news/list.htm"));
}

TEST_F(BoardPageTest, MessageTextIsEscapedForTheBrowser) {
  // Each of & < > " in each escaped field, and in the code, a link target;
  // bytes above 127 and the frame stay as they are.
  box.Write("info/all/list.bcm",
            CrLf({ListLine("9C1FT&<", "<b>&\"", "\"to\"", "a&b", "<>",
                           "<script>alert(\"x\")</script> \xe4"),
                  ListLine("9C1FT>\"", "", "", "", "", "")}));
  // In the link target <, > and " become percent codes, in the texts entities; & becomes &amp; in
  // both.
  RunBoards({"ALL"});
  // Padding counts bytes before escaping: "to" with its quotes has 4 of 13 and a&b has 3 of 12, so
  // both columns need nine blanks.
  const std::string blanks(9, ' ');
  EXPECT_EQ(box.Read("info/all/list.htm"),
            BoardPage("BOX - List Board ALL",
                      " 1) &lt;b&gt;&amp;&quot;  01.12.1999 15:58:68 "
                      "<A HREF=\"9C1FT&amp;%3C\">&lt;script&gt;alert("
                      "&quot;x&quot;)&lt;/script&gt; \xe4</A> &quot;to&quot;" +
                          blanks + "  a&amp;b" + blanks + "  &lt;&gt; <BR>\r\n"
                          " 2)        01.12.1999 15:58:28 "
                          "<A HREF=\"9C1FT%3E%22\"></A> " +
                          std::string(32, ' ') + "<BR>\r\n"));
}

}  // namespace
}  // namespace boardbook::testing
