// The links of the index page name each board's directory and page as they
// are spelled on disk, so that a web server that matches names exactly finds
// every page; its names show as they are written.
#include <gtest/gtest.h>

#include <filesystem>

#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

// Each test here builds a mailbox in a scratch directory, with init.bcm, the board index
// BULLETIN.BCM and a list.bcm for each board, then runs the converter once. It then compares the
// whole info/bulletin.htm with the expected entries, so their order and line breaks count as much
// as the links. Directories are given on disk in a different letter case from the board index, or
// behind a symbolic link, to show which spelling reaches the link and which the visible name.
const std::string kOneMessage = CrLf({"9C1FTE1"});

// A leading space in boardIndex makes a line a sub-board of the board above it: "ALL" followed by
// " PACKET" is looked for in ALL/PACKET. The entries stand in index order without their CR LF,
// which the test adds.
struct LinkCase {
  const char* name;
  std::vector<std::string> boardIndex;
  std::vector<std::string> lists;  // below info/, each with one message
  std::vector<std::string> otherFiles;
  std::vector<std::string> entries;
};

TEST(PageLinkTest, LinksAreSpelledAsOnDisk) {
  // An entry starts with <BR> where the index changes between boards and sub-boards, in either
  // direction; neighbours of the same kind have none, as with DOS and LINUX below Help. In
  // "X\..\all" the X keeps the capital of the shown name although the directory on disk is x,
  // while "all" after it takes the disk's spelling.
  const LinkCase cases[] = {
      {"directories in capitals: the links of the board index",
       {"ALL", " PACKET", "NEWS"},
       {"ALL", "ALL/PACKET", "NEWS"},
       {},
       {ListedBoardEntry("ALL", "ALL"),
        "<BR>" + ListedSubBoardEntry("ALL\\PACKET", "PACKET"),
        "<BR>" + ListedBoardEntry("NEWS", "NEWS")}},
      {"lower and mixed case; a page replaced in capitals keeps them",
       {"all", " packet", "HELP", " DOS", " Linux"},
       {"all", "all/Packet", "Help", "Help/dos", "Help/LINUX"},
       {"info/Help/dos/LIST.HTM"},
       {ListedBoardEntry("all", "ALL"),
        "<BR>" + ListedSubBoardEntry("all\\Packet", "PACKET"),
        "<BR>" + ListedBoardEntry("Help", "HELP"),
        "<BR><A HREF=\"Help\\dos/LIST.HTM\">DOS</A>(1)  ",
        ListedSubBoardEntry("Help\\LINUX", "LINUX")}},
      {"\".\", \"..\" and a name that \"..\" cancels stay as they stand",
       {"all\\.\\packet", "x\\..\\all", "..\\OUTSIDE"},
       {"all", "all/Packet", "x", "outside"},
       {},
       {ListedBoardEntry("all\\.\\Packet", "ALL\\.\\PACKET"),
        ListedBoardEntry("X\\..\\all", "X\\..\\ALL"),
        ListedBoardEntry("..\\outside", "..\\OUTSIDE")}},
      {"a long name found by its 8.3 form",
       {"LONGBOARDNAME"},
       {"longboar"},
       {},
       {ListedBoardEntry("longboar", "LONGBOARDNAME")}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox box;
    box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER Box"}));
    std::string boardIndex;
    for (const std::string& line : c.boardIndex) boardIndex += line + "\r\n";
    box.Write("BULLETIN.BCM", boardIndex);
    box.MakeDirectory("info");
    for (const std::string& list : c.lists) {
      // The board "..\OUTSIDE" leads up out of info, so its list belongs beside that directory,
      // not below it.
      const std::string directory =
          list == "outside" ? list : "info/" + list;
      box.Write(directory + "/list.bcm", kOneMessage);
    }
    // These must exist before the run: the LIST.HTM already in Help/dos is why that link ends in
    // LIST.HTM.
    for (const std::string& file : c.otherFiles) box.Write(file, "old page");
    const RunResult result = box.Run();
    EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
    std::string entries;
    for (const std::string& entry : c.entries) entries += entry + "\r\n";
    EXPECT_EQ(box.Read("info/bulletin.htm"),
              IndexPage(" BOX - Bulletins", entries));
  }
}

TEST(PageLinkTest, ADirectoryReachedThroughASymbolicLinkIsNamedByTheLink) {
  Mailbox box;
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER Box"}));
  box.Write("BULLETIN.BCM", CrLf({"ALL", " PACKET"}));
  box.Write("store/All/Packet/list.bcm", kOneMessage);
  box.Write("store/All/list.bcm", kOneMessage);
  // Both lists are written below store, and creating a symbolic link does not create its parent
  // directory, so info is made first.
  box.MakeDirectory("info");
  // A relative target is resolved from the directory that holds the link, so "../store/All" seen
  // from info is store/All. Link and target differ in case on purpose: a link page built from the
  // target's name would say "All".
  std::filesystem::create_directory_symlink("../store/All",
                                            box.PathOf("info/all"));
  const RunResult result = box.Run();
  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            IndexPage(" BOX - Bulletins",
                      CrLf({ListedBoardEntry("all", "ALL"),
                            "<BR>" + ListedSubBoardEntry("all\\Packet",
                                                         "PACKET")})));
}

TEST(PageLinkTest, NamesShowAsWrittenAndLinksAskForTheirBytes) {
  Mailbox box;
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER R&D Box"}));
  // "A\x1F" and "B" are separate literals because a hex escape takes every hex digit that follows,
  // so "\x1FB" would be read as one escape. "K\x8ESE" needs no split, since S is no hex digit.
  box.Write("BULLETIN.BCM",
            CrLf({"100%", " C#", "R&LT", "&COPY", "Q&A", "K\x8ESE", "A\x1F" "B",
                  "~\x7F\x80"}));
  // Two messages give each listed board the count "2". The second has an empty title and a code
  // full of characters that mean something in a URL, so its link has no text and an escaped
  // target.
  const std::string message =
      CrLf({ListLine("\\1A0000", "DL1", "ALL", "DB0", "1", "Q&A <b>"),
            ListLine("9C1#?%:", "", "", "", "", "")});
  for (const char* board : {"100%", "100%/C#", "R&LT", "&COPY", "Q&A",
                            "K\x8ESE", "A\x1F" "B", "~\x7F\x80"}) {
    box.Write(std::string("info/") + board + "/list.bcm", message);
  }
  const RunResult result = box.Run();
  // One refused board does not fail the run: the status stays 0 and the error appears only in the
  // progress line.
  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  // A control byte makes the name unusable: no page, no link.
  EXPECT_NE(result.console.find(ProgressLine(1, "A\x1F" "B", "   error 64")),
            std::string::npos)
      << result.console;
  // The directory and its list.bcm do exist, so the missing page comes from the refused name and
  // not from missing input.
  EXPECT_FALSE(box.Exists("info/A\x1F" "B/list.htm"));
  // In a link, bytes such as "%", "#" and 0x8E become %25, %23 and %8E, but "&" becomes &amp; as
  // in the shown text. Without that, a browser could read "&LT" or "&COPY" as a character
  // reference even with no semicolon.
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            IndexPage(" R&D BOX - Bulletins",
                      CrLf({ListedBoardEntry("100%25", "100%", "2"),
                            "<BR>" + ListedSubBoardEntry("100%25\\C%23", "C#",
                                                         "2"),
                            "<BR>" + ListedBoardEntry("R&amp;LT", "R&amp;LT",
                                                      "2"),
                            ListedBoardEntry("&amp;COPY", "&amp;COPY", "2"),
                            ListedBoardEntry("Q&amp;A", "Q&amp;A", "2"),
                            ListedBoardEntry("K%8ESE", "K\x8ESE", "2"),
                            UnlistedBoardEntry("A\x1F" "B"),
                            ListedBoardEntry("~%7F%80", "~\x7F\x80", "2")})));
  // The box's header stays as the operator wrote it; the board's name and
  // the message codes are the mailbox's.
  EXPECT_EQ(box.Read("info/100%/C#/list.htm"),
            BoardPage("R&D BOX - List Board 100%\\C#",
                      " 1) DL1    10.01.2027 00:00:00 <A HREF=\"%5C1A0000\">"
                      "Q&amp;A &lt;b&gt;</A> ALL            DB0           "
                      "1  <BR>\r\n"
                      " 2)        01.12.1999 20:16:72 "
                      "<A HREF=\"9C1%23%3F%25%3A\"></A> " +
                          std::string(32, ' ') + "<BR>\r\n"));
  // Only the first 60 bytes are compared, which keeps the messages out of this check of the page's
  // head.
  EXPECT_EQ(box.Read("info/Q&A/list.htm")->substr(0, 60),
            PageHead("R&D BOX - List Board Q&amp;A").substr(0, 60));
}

}  // namespace
}  // namespace boardbook::testing
