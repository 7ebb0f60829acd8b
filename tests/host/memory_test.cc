// The converter in little memory: a tree of large directories whose lists
// are spelled in capitals, so that every directory must be listed, fits in
// a few megabytes; and with less than that, the run ends as a failure with
// "out of memory", never by a signal.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/host_fixture.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

constexpr int kBoards = 30;
constexpr int kFilesPerBoard = 2000;
constexpr rlim_t kMegabyte = 1024 * 1024;

const std::string kMessageLine =
    " 1)  01.12.1999 15:58:56 <A HREF=\"9C1FTE1\"></A>     <BR>\r\n";

std::string BoardName(int board) { return "B" + std::to_string(100 + board); }

// kBoards boards, each directory with kFilesPerBoard message files beside
// its list LIST.BCM.
void WriteLargeDirectories(const Mailbox& box) {
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXADDRESS db0tst",
                              "BOXHEADER Box"}));
  std::string boardIndex;
  for (int board = 0; board < kBoards; ++board) {
    const std::string dir = "info/" + BoardName(board);
    boardIndex += BoardName(board) + "\r\n";
    box.Write(dir + "/LIST.BCM", CrLf({"9C1FTE1"}));
    const std::string path = box.PathOf(dir);
    for (int file = 0; file < kFilesPerBoard; ++file) {
      // Links are the cheapest entries to make; nothing reads them.
      const std::string name = path + "/M" + std::to_string(10000 + file);
      if (symlink("9C1FTE1", name.c_str()) != 0) {
        throw std::runtime_error("cannot make " + name);
      }
    }
  }
  box.Write("BULLETIN.BCM", boardIndex);
}

std::string CompleteProgress() {
  std::string progress;
  for (int board = 0; board < kBoards; ++board) {
    progress += ProgressLine(1, BoardName(board));
  }
  return progress;
}

// Each directory's listing is needed only while its board is converted, so
// twelve megabytes of address space are enough. From the least address
// space in which the program can be loaded at all up to that, every run
// ends with status 0 or with status 1 and the one line "out of memory".
TEST(MemoryTest, LargeDirectoriesInLittleMemory) {
  if (ConverterHasAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer needs more address space than any "
                    "limit here leaves";
  }
  Mailbox box;
  WriteLargeDirectories(box);

  const RunResult result = RunLimited(
      box, {.openFiles = {}, .fileSize = {}, .addressSpace = 12 * kMegabyte});

  EXPECT_EQ(result.console, CompleteConsole(CompleteProgress()));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.diagnostics, "");
  for (int board = 0; board < kBoards; ++board) {
    const std::string name = BoardName(board);
    EXPECT_EQ(box.Read("info/" + name + "/list.htm"),
              BoardPage("BOX - List Board " + name, kMessageLine))
        << name;
  }

  int outOfMemory = 0;
  for (rlim_t megabytes = 3; megabytes < 12; ++megabytes) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    const RunResult limited = RunLimited(
        box, {.openFiles = {}, .fileSize = {},
              .addressSpace = megabytes * kMegabyte});
    if (limited.diagnostics.find("error while loading shared libraries") !=
        std::string::npos) {
      continue;  // the loader gave up before the program started
    }
    if (limited.exitStatus == 0) {
      EXPECT_EQ(limited.console, CompleteConsole(CompleteProgress()));
    } else {
      ++outOfMemory;
      EXPECT_EQ(limited.exitStatus, 1);
      EXPECT_EQ(limited.diagnostics, "boardbook2html: out of memory\n");
    }
  }
  EXPECT_GT(outOfMemory, 0);
}

}  // namespace
}  // namespace boardbook::testing
