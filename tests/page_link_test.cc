// The links of the index page name each board's directory and page as they
// are spelled on disk, so that a web server that matches names exactly finds
// every page.
#include <gtest/gtest.h>

#include <filesystem>

#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

// One message per list is what gives the count (1) in the entry spelled out below.
const std::string kOneMessage = CrLf({"9C1FTE1"});

// One mailbox layout and the index expected from it: `boardIndex` holds the lines of BULLETIN.BCM,
// where a leading blank makes a sub-board of the board above, `otherFiles` are paths from the
// mailbox root, and `entries` are the expected lines without their line ends.
struct LinkCase {
  const char* name;
  std::vector<std::string> boardIndex;
  std::vector<std::string> lists;  // below info/, each with one message
  std::vector<std::string> otherFiles;
  std::vector<std::string> entries;
};

TEST(PageLinkTest, LinksAreSpelledAsOnDisk) {
  // The entry helpers take the link path first and the caption, in capitals, second. With
  // all/Packet on disk, the index lines "all" and " packet" give the link all\Packet and the
  // caption PACKET. "<BR>" stands where the level changes, as from ALL to PACKET or from PACKET to
  // HELP, but not between DOS and LINUX. LONGBOARDNAME finds longboar by its first eight letters.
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
      // The board "..\OUTSIDE" leads out of info/, so its directory is made beside info/.
      const std::string directory =
          list == "outside" ? list : "info/" + list;
      box.Write(directory + "/list.bcm", kOneMessage);
    }
    for (const std::string& file : c.otherFiles) box.Write(file, "old page");
    const RunResult result = box.Run();
    EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
    std::string entries;
    for (const std::string& entry : c.entries) entries += entry + "\r\n";
    // A page that was not written reads as nullopt, which compares unequal and fails the check
    // without an exception.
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
  // The link below needs info/ to exist already, as creating a link makes no parent directories.
  box.MakeDirectory("info");
  // The target is resolved from info/, where the link lies, hence the leading "../".
  std::filesystem::create_directory_symlink("../store/All",
                                            box.PathOf("info/all"));
  const RunResult result = box.Run();
  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  // The expected path has "all", the symbolic link's own name, not "All", its target; Packet below
  // it keeps its spelling on disk.
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            IndexPage(" BOX - Bulletins",
                      CrLf({ListedBoardEntry("all", "ALL"),
                            "<BR>" + ListedSubBoardEntry("all\\Packet",
                                                         "PACKET")})));
}

}  // namespace
}  // namespace boardbook::testing
