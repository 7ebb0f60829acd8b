// The board step on a file system in memory: the page it writes, what it
// reports back in the board entry, and the page it leaves behind on every
// way out.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "boards/board_page.h"
#include "support/memory_env.h"
#include "support/memory_page_store.h"
#include "support/pages.h"
#include "text/failure.h"

namespace boardbook::testing {
namespace {

const std::string kListLine =
    ListLine("9C1FTE1", "DL1ABC", "ALL", "DB0ABC", "7", "Welcome & <hello>");
const std::string kPageLine =
    ") DL1ABC 01.12.1999 15:58:56 <A HREF=\"9C1FTE1\">Welcome &amp; "
    "&lt;hello&gt;</A> ALL            DB0ABC        7  <BR>\r\n";

class BoardStepTest : public ::testing::Test {
 protected:
  // Runs the step for the board at `boardPath` of level `level`; it must
  // close every file it opened. Its page then takes its place, as at the
  // end of a run.
  void Step(std::string_view boardPath, int level = 1) {
    entry.entryLevel = level;
    entry.boardPath = boardPath;
    const int openBefore = env.openFiles();
    BoardStep(env, pages, "INFO", "BOX", pageStream, PageEncoding(), pageTitle,
              entry);
    EXPECT_FALSE(pageStream.IsOpen());
    EXPECT_EQ(env.openFiles(), openBefore);
    EXPECT_TRUE(pages.drafts().empty());
    EXPECT_TRUE(pages.Commit().empty());
  }

  MemoryEnv env;
  MemoryPageStore pages{env};
  TextWriter pageStream;
  Text pageTitle;
  BoardEntry entry;
};

TEST_F(BoardStepTest, WritesThePageInTheBoardsDirectory) {
  // The reader is handed the list in pieces of every size up to a line.
  for (const std::vector<std::size_t>& pieces :
       std::vector<std::vector<std::size_t>>{{}, {1}, {7, 3}, {119}}) {
    SCOPED_TRACE(pieces.size());
    env.pieceSizes = pieces;
    env.files["INFO\\ALL\\SUB\\list.bcm"] = CrLf({kListLine, kListLine});
    Step("ALL\\SUB", 2);
    EXPECT_EQ(env.files["INFO\\ALL\\SUB\\list.htm"],
              BoardPage("BOX - List Board ALL\\SUB",
                        " 1" + kPageLine + " 2" + kPageLine));
    EXPECT_EQ(pageTitle, "BOX - List Board ALL\\SUB");
    EXPECT_EQ(entry.listedLevel, 2);
    EXPECT_EQ(entry.countText, "2");
    EXPECT_EQ(entry.pageLink, "ALL\\SUB/list.htm");
    EXPECT_EQ(entry.boardStatus, "");
  }
}

TEST_F(BoardStepTest, LinksThePageAsItsPathIsSpelledOnTheHost) {
  struct Case {
    const char* infoPath;
    const char* boardPath;
    const char* spelled;  // the page's path as the host spells it
    const char* link;
  };
  const Case cases[] = {
      {"INFO", "ALL\\SUB", "INFO\\All\\sub\\LIST.HTM", "All\\sub/LIST.HTM"},
      {"C:\\BOX/INFO", "ALL", "C:\\BOX/INFO\\all\\list.htm", "all/list.htm"},
      {"", "ALL", "\\all\\list.htm", "all/list.htm"},
      {"INFO\\", "", "INFO\\\\\\list.htm", "/list.htm"},
      {"INFO", "..\\X\\..\\ALL", "INFO\\..\\X\\..\\all\\list.htm",
       "..\\X\\..\\all/list.htm"},
      {"INFO", "ALL/SUB", "INFO\\all/sub\\list.htm", "all/sub/list.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelled);
    const std::string base = std::string(c.infoPath) + "\\" + c.boardPath;
    env.files[base + "\\list.bcm"] = CrLf({kListLine});
    env.spellings[base + "\\list.htm"] = c.spelled;
    entry.entryLevel = 1;
    entry.boardPath = c.boardPath;
    BoardStep(env, pages, c.infoPath, "BOX", pageStream, PageEncoding(),
              pageTitle, entry);
    EXPECT_TRUE(pages.Commit().empty());
    EXPECT_EQ(entry.listedLevel, 1);
    EXPECT_EQ(entry.pageLink, c.link);
  }
}

TEST_F(BoardStepTest, EmptyListDeletesAnOldPageQuietly) {
  env.files["INFO\\ALL\\list.bcm"] = "";
  env.files["INFO\\ALL\\list.htm"] = "an old page";
  entry.countText = "9";  // from the board before
  Step("ALL");
  EXPECT_EQ(env.files.count("INFO\\ALL\\list.htm"), 0u);
  EXPECT_EQ(entry.listedLevel, 0);
  EXPECT_EQ(entry.countText, "9");
  EXPECT_EQ(entry.boardStatus, "");

  // Without an old page there is nothing to delete, and no failure.
  Step("ALL");
  EXPECT_EQ(entry.boardStatus, "");
}

// A failure of the board's input leaves no page; one of writing the new
// page keeps the page as it was.
TEST_F(BoardStepTest, FailuresShowTheirNumberAndKeepThePageOnlyWhenItsWritingFailed) {
  struct Case {
    const char* name;
    std::optional<std::string> list;
    FailureNumber failingWrite;  // kInvalidArgument: none
    const char* status;
    bool kept;
  };
  const Case cases[] = {
      {"missing list", std::nullopt, FailureNumber::kInvalidArgument,
       "   error 53", false},
      {"a line shorter than six characters after a good one",
       CrLf({kListLine, "9C1FT"}), FailureNumber::kInvalidArgument,
       "   error 5", false},
      {"a line too long to read", std::string(kMaxTextLength + 1, 'x'),
       FailureNumber::kInvalidArgument, "   error 5", false},
      {"the page cannot be written", CrLf({kListLine}),
       FailureNumber::kDiskFull, "   error 61", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.files.clear();
    pages.failingWrites.clear();
    if (c.list) env.files["INFO\\ALL\\list.bcm"] = *c.list;
    env.files["INFO\\ALL\\list.htm"] = "an old page";
    if (c.failingWrite != FailureNumber::kInvalidArgument) {
      pages.failingWrites["INFO\\ALL\\list.htm"] = c.failingWrite;
    }
    entry.boardStatus.clear();
    Step("ALL");
    EXPECT_EQ(entry.boardStatus, c.status);
    EXPECT_EQ(entry.listedLevel, 0);
    if (c.kept) {
      EXPECT_EQ(env.files["INFO\\ALL\\list.htm"], "an old page");
    } else {
      EXPECT_EQ(env.files.count("INFO\\ALL\\list.htm"), 0u);
    }
  }
}

// A board whose new page could not be written keeps its old page; the next
// board, whose list is missing, loses its own all the same.
TEST_F(BoardStepTest, AFailedPageIsTheFailedBoardsAlone) {
  env.files["INFO\\BIG\\list.bcm"] = CrLf({kListLine});
  env.files["INFO\\BIG\\list.htm"] = "an old page";
  env.files["INFO\\GONE\\list.htm"] = "an old page";
  pages.failingWrites["INFO\\BIG\\list.htm"] = FailureNumber::kDiskFull;
  Step("BIG");
  EXPECT_EQ(entry.boardStatus, "   error 61");
  entry.boardStatus.clear();
  Step("GONE");
  EXPECT_EQ(entry.boardStatus, "   error 53");
  EXPECT_EQ(env.files["INFO\\BIG\\list.htm"], "an old page");
  EXPECT_EQ(env.files.count("INFO\\GONE\\list.htm"), 0u);
}

TEST_F(BoardStepTest, PageOfAnotherVersionIsFailure55AndStays) {
  env.files["INFO\\ALL\\list.bcm"] = CrLf({kListLine});
  env.files["INFO\\ALL\\list.htm"] = "an old page";
  PageVersion other = pages.Begin("INFO\\ALL\\list.htm");
  entry.entryLevel = 1;
  entry.boardPath = "ALL";
  BoardStep(env, pages, "INFO", "BOX", pageStream, PageEncoding(), pageTitle,
            entry);
  EXPECT_EQ(entry.boardStatus, "   error 55");
  // The page cannot be deleted either while the other version holds it;
  // that is no further failure.
  other.Discard();
  EXPECT_TRUE(pages.waiting().empty());
  EXPECT_TRUE(pages.Commit().empty());
  EXPECT_EQ(env.files["INFO\\ALL\\list.htm"], "an old page");
}

}  // namespace
}  // namespace boardbook::testing
