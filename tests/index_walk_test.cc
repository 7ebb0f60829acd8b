// The walk over the board index: progress lines and index page entries.
#include <gtest/gtest.h>

#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

// INFOPATH is why each case lays its boards below info/, and BOXHEADER comes back in upper case in
// kIndexTitle.
const std::string kSettings = CrLf({"INFOPATH info", "BOXHEADER Box"});
const std::string kIndexTitle = " BOX - Bulletins";
const std::string kOneMessage = CrLf({"9C1FTE1"});

// One board index, the directories laid for it and the output expected. A board without a
// directory is expected to report error 76, one whose directory has no list error 53.
struct WalkCase {
  const char* name;
  // The raw bytes of BULLETIN.BCM, line ends included, so that a case can also try LF alone.
  std::string boardIndex;
  std::vector<std::string> listedDirectories;  // below info/, one message
  std::vector<std::string> plainDirectories;   // below info/, no list
  // Only the part between ConsoleStart() and the closing "ok"; CompleteConsole() adds the rest.
  std::string progress;
  std::string entries;
};

// Lays a fresh mailbox for the case and compares console and index page as a whole, so that a
// stray or missing line fails too. Exit status 0 is expected even where boards report an error.
void RunWalkCase(const WalkCase& c) {
  SCOPED_TRACE(c.name);
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", c.boardIndex);
  // Cases that lay no board directory, such as the long paths, would otherwise run without info/.
  box.MakeDirectory("info");
  for (const std::string& dir : c.listedDirectories) {
    // Write() creates the parents as well: "ALL/SUB" alone leaves info/ALL without a list, which
    // gives ALL error 53 instead of 76.
    box.Write("info/" + dir + "/list.bcm", kOneMessage);
  }
  for (const std::string& dir : c.plainDirectories) {
    box.MakeDirectory("info/" + dir);
  }
  const RunResult result = box.Run();
  EXPECT_EQ(result.console, CompleteConsole(c.progress));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(box.Read("info/bulletin.htm"), IndexPage(kIndexTitle, c.entries));
}

// The expected entries put "<BR>" where the level differs from the line directly before and that
// line was a listed board. After ALL, SUB1 gets one, SUB2 on the same level gets none, and NEXT
// gets one again. An unlisted board or a comment line in between suppresses it.
TEST(IndexWalkTest, BreakRuleBetweenBoardsAndSubBoards) {
  const WalkCase cases[] = {
      {"listed board, its listed sub-boards, the next board",
       CrLf({"ALL", " SUB1", " SUB2", "NEXT"}),
       {"ALL", "ALL/SUB1", "ALL/SUB2", "NEXT"},
       {},
       ProgressLine(1, "ALL") + ProgressLine(2, "ALL\\SUB1") +
           ProgressLine(2, "ALL\\SUB2") + ProgressLine(1, "NEXT"),
       CrLf({ListedBoardEntry("ALL", "ALL"),
             "<BR>" + ListedSubBoardEntry("ALL\\SUB1", "SUB1"),
             ListedSubBoardEntry("ALL\\SUB2", "SUB2"),
             "<BR>" + ListedBoardEntry("NEXT", "NEXT")})},
      {"unlisted board; last sub-board unlisted before the next board",
       CrLf({"ALL", " SUB", " GONE", "NEXT"}),
       {"ALL/SUB", "NEXT"},
       {},
       ProgressLine(1, "ALL", "   error 53") + ProgressLine(2, "ALL\\SUB") +
           ProgressLine(2, "ALL\\GONE", "   error 76") +
           ProgressLine(1, "NEXT"),
       CrLf({UnlistedBoardEntry("ALL"), ListedSubBoardEntry("ALL\\SUB", "SUB"),
             "GONE(0)  ", ListedBoardEntry("NEXT", "NEXT")})},
      {"comment lines interrupt the rule",
       CrLf({"ALL", ";comment", " SUB", "; another", "NEXT"}),
       {"ALL", "ALL/SUB", "NEXT"},
       {},
       ProgressLine(1, "ALL") + ProgressLine(2, "ALL\\SUB") +
           ProgressLine(1, "NEXT"),
       CrLf({ListedBoardEntry("ALL", "ALL"),
             ListedSubBoardEntry("ALL\\SUB", "SUB"),
             ListedBoardEntry("NEXT", "NEXT")})},
  };
  for (const WalkCase& c : cases) RunWalkCase(c);
}

// The TMP directories have lists too, so it is the name that leaves them out, not a missing file.
// X and Z go with the TMP board above them, while SUB still belongs to ALL although TMP lines
// stand between.
TEST(IndexWalkTest, TmpBoardsAreLeftOut) {
  RunWalkCase(
      {"TMP board hides its sub-boards; TMP sub-boards in any case",
       CrLf({"TMP", " X", "ALL", " TMP", " tmp", " SUB", "tmp", " Z", "NEXT"}),
       {"TMP", "TMP/X", "ALL", "ALL/TMP", "ALL/SUB", "NEXT"},
       {},
       ProgressLine(1, "ALL") + ProgressLine(2, "ALL\\SUB") +
           ProgressLine(1, "NEXT"),
       // Left-out lines reset the break rule, before SUB and before NEXT.
       CrLf({ListedBoardEntry("ALL", "ALL"),
             ListedSubBoardEntry("ALL\\SUB", "SUB"),
             ListedBoardEntry("NEXT", "NEXT")})});
}

// A name ends at the first blank: " sub more words" is SUB, and "  SUB" has an empty name, which
// leads back to the parent's directory. An empty line counts as a board with an empty name, so the
// SUB after it is looked up directly below info/.
TEST(IndexWalkTest, OddLinesOfTheBoardIndex) {
  // ProgressLine() puts 14 characters before the path, so 66 more make 80 and 67 make 81. The 11
  // characters of "   error 76" still fit behind 67 on a line of its own (78), but not behind 70
  // (81).
  const std::string longName67(67, 'L');
  const std::string longName66(66, 'M');
  const std::string longName70(70, 'N');
  const WalkCase cases[] = {
      {"sub-board before any board, then an empty line",
       CrLf({" EARLY", "", " SUB"}),
       {"EARLY", "SUB"},
       {},
       ProgressLine(2, "\\EARLY") + ProgressLine(1, "", "   error 53") +
           ProgressLine(2, "\\SUB"),
       // The links begin with "./", so that they stay below the index
       // page rather than name the server's root.
       CrLf({ListedSubBoardEntry("./\\EARLY", "EARLY"),
             "<BR>" + UnlistedBoardEntry(""),
             ListedSubBoardEntry("./\\SUB", "SUB")})},
      {"two leading blanks: the parent's own directory again",
       CrLf({"ALL", "  SUB"}),
       {"ALL"},
       {},
       ProgressLine(1, "ALL") + ProgressLine(2, "ALL"),
       CrLf({ListedBoardEntry("ALL", "ALL"),
             "<BR>" + ListedSubBoardEntry("ALL", "")})},
      {"more words and lower case",
       CrLf({"all the boards", " sub more words"}),
       {"all", "all/sub"},
       {},
       ProgressLine(1, "ALL") + ProgressLine(2, "ALL\\SUB"),
       // The links name the directories as they are spelled on disk.
       CrLf({ListedBoardEntry("all", "ALL"),
             "<BR>" + ListedSubBoardEntry("all\\sub", "SUB")})},
      {"lines ended by LF alone are one line",
       "ALL\n SUB\n",
       {"ALL"},
       {},
       ProgressLine(1, "ALL\n", "   error 64"),
       CrLf({UnlistedBoardEntry("ALL\n")})},
      {"long paths wrap on the console",
       CrLf({longName66, longName67, longName70}),
       {},
       {},
       // 66 fills the line exactly; 67 starts on a new line; behind 70 the
       // status does not fit either.
       " 1            " + longName66 + "   error 76\r\n" +
           " 1            \r\n" + longName67 + "   error 76\r\n" +
           " 1            \r\n" + longName70 + "\r\n   error 76\r\n",
       CrLf({UnlistedBoardEntry(longName66), UnlistedBoardEntry(longName67),
             UnlistedBoardEntry(longName70)})},
  };
  for (const WalkCase& c : cases) RunWalkCase(c);
}

// The first path has 20000 characters and passes; the sub-board's has 20000 + 1 + 20000 = 40001
// and fails. RunWalkCase() does not suit this, since it expects a complete run.
TEST(IndexWalkTest, BoardPathBeyondTheTextLimitEndsTheRun) {
  const std::string name(20000, 'B');
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf({name, " " + name}));
  box.MakeDirectory("info");
  const RunResult result = box.Run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.diagnostics.find("error 5:"), std::string::npos);
  // The first board was handled; the run that failed changes no page.
  const std::string console = ConsoleStart() + " 1            \r\n" + name;
  // Only the beginning is compared, which leaves open what the console shows after the first
  // board's name.
  EXPECT_EQ(result.console.substr(0, console.size()), console);
  // Files() leaves out directories, so the empty info/ does not appear here, but a bulletin.htm in
  // it would.
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"BULLETIN.BCM", "init.bcm"}));
}

}  // namespace
}  // namespace boardbook::testing
