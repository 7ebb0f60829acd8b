// The walk over the board index, one line at a time, with a board step that
// only records what it is given and reports what the test asks for.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "failure_code.h"
#include "index/index_walk.h"
#include "support/string_file.h"
#include "support/pages.h"

namespace boardbook::testing {
namespace {

// What the board step saw of one board.
struct StepCall {
  int entryLevel;
  std::string boardPath;
  std::string consoleSoFar;  // what the console showed while it ran
};

class HandleIndexLineTest : public ::testing::Test {
 protected:
  HandleIndexLineTest() : consoleFd_(memfd_create("console", 0)) {
    indexStream.Open(std::make_unique<StringFile>(indexPage));
  }
  ~HandleIndexLineTest() override {
    indexStream.Abandon();
    close(consoleFd_);
  }

  // Handles `lines` in turn. The step lists each board whose path is not
  // in `failing`, with a count of "3"; those in `failing` get status
  // "   error 53".
  void Walk(std::initializer_list<std::string_view> lines,
            std::initializer_list<std::string_view> failing = {}) {
    const std::vector<std::string_view> failingPaths(failing);
    const BoardStepFunction boardStep = [&](BoardEntry& stepEntry) {
      calls.push_back({stepEntry.entryLevel, stepEntry.boardPath, Console()});
      if (std::find(failingPaths.begin(), failingPaths.end(),
                    stepEntry.boardPath) != failingPaths.end()) {
        stepEntry.boardStatus = "   error 53";
      } else {
        stepEntry.listedLevel = stepEntry.entryLevel;
        stepEntry.countText = "3";
        stepEntry.pageLink = stepEntry.boardPath + "/list.htm";
      }
    };
    for (const std::string_view line : lines) {
      HandleIndexLine(Text(line), entry, boardStep, console_, indexStream,
                      PageEncoding());
    }
  }

  // What the console has shown so far.
  std::string Console() {
    console_.Flush();
    std::string shown(static_cast<std::size_t>(lseek(consoleFd_, 0, SEEK_END)),
                      '\0');
    EXPECT_EQ(pread(consoleFd_, shown.data(), shown.size(), 0),
              static_cast<ssize_t>(shown.size()));
    return shown;
  }

  // The index page's entries so far.
  std::string Entries() {
    indexStream.Close();
    indexStream.Open(std::make_unique<StringFile>(indexPage));
    return indexPage;
  }

  std::string indexPage;
  TextWriter indexStream;
  BoardEntry entry;
  std::vector<StepCall> calls;

 private:
  int consoleFd_;
  boardbook::Console console_{consoleFd_};
};

std::string ProgressLine(int level, std::string_view path,
                         std::string_view status = "") {
  return " " + std::to_string(level) + std::string(12, ' ') +
         std::string(path) + std::string(status) + "\r\n";
}

TEST_F(HandleIndexLineTest, ClassifiesEachLineAndNamesItsBoard) {
  Walk({"all the boards", " packet more words", ";comment", " sat", "", "tmp",
        " sub", "news", " tmp", "; sub"});
  // The step runs while the console shows the level field and the path.
  const std::vector<std::string> shown = {
      " 1            ALL",
      ProgressLine(1, "ALL") + " 2            ALL\\PACKET",
      ProgressLine(1, "ALL") + ProgressLine(2, "ALL\\PACKET") +
          " 2            ALL\\SAT",
  };
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].boardPath, "ALL");
  EXPECT_EQ(calls[0].entryLevel, 1);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(calls[i].consoleSoFar, shown[i]) << i;
  }
  EXPECT_EQ(calls[1].boardPath, "ALL\\PACKET");
  EXPECT_EQ(calls[1].entryLevel, 2);
  EXPECT_EQ(calls[2].boardPath, "ALL\\SAT");
  // The empty line is a board with an empty name; TMP and its sub-boards
  // are left out, and so is a sub-board named TMP.
  EXPECT_EQ(calls[3].boardPath, "");
  EXPECT_EQ(calls[3].entryLevel, 1);
  EXPECT_EQ(calls[4].boardPath, "NEWS");
  EXPECT_EQ(Console(), ProgressLine(1, "ALL") + ProgressLine(2, "ALL\\PACKET") +
                           ProgressLine(2, "ALL\\SAT") + ProgressLine(1, "") +
                           ProgressLine(1, "NEWS"));
  EXPECT_EQ(Entries(),
            CrLf({ListedBoardEntry("ALL", "ALL", "3"),
                  "<BR>" + ListedSubBoardEntry("ALL\\PACKET", "PACKET", "3"),
                  ListedSubBoardEntry("ALL\\SAT", "SAT", "3"),
                  // "./": the empty name's link stays below the page.
                  "<BR>" + ListedBoardEntry("./", "", "3"),
                  ListedBoardEntry("NEWS", "NEWS", "3")}));
  EXPECT_EQ(entry.parentName, "NEWS");
}

TEST_F(HandleIndexLineTest, FailedBoardsShowTheirStatusAndNoLink) {
  Walk({"ALL", " SUB", " GONE", "NEXT", "LAST", " SUB"},
       {"ALL", "ALL\\GONE", "NEXT"});
  EXPECT_EQ(Console(), ProgressLine(1, "ALL", "   error 53") +
                           ProgressLine(2, "ALL\\SUB") +
                           ProgressLine(2, "ALL\\GONE", "   error 53") +
                           ProgressLine(1, "NEXT", "   error 53") +
                           ProgressLine(1, "LAST") +
                           ProgressLine(2, "LAST\\SUB"));
  // "<BR>" only between a listed entry and one of the other level.
  EXPECT_EQ(Entries(),
            CrLf({UnlistedBoardEntry("ALL"),
                  ListedSubBoardEntry("ALL\\SUB", "SUB", "3"),
                  UnlistedSubBoardEntry("GONE"), UnlistedBoardEntry("NEXT"),
                  ListedBoardEntry("LAST", "LAST", "3"),
                  "<BR>" + ListedSubBoardEntry("LAST\\SUB", "SUB", "3")}));
}

TEST_F(HandleIndexLineTest, BoardPathBeyondTheTextLimitIsFailure5) {
  const std::string name(20000, 'B');
  Walk({name});
  EXPECT_EQ(FailureCodeOf([&] { Walk({" " + name}); }), 5);
  EXPECT_EQ(calls.size(), 1u);  // the step never saw the sub-board
}

}  // namespace
}  // namespace boardbook::testing
