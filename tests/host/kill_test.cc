// Runs killed at random points of a large mailbox, on disk and on a small
// tmpfs: a reader during the run, and the disk after the kill, see every
// page either as it was before the run or as the run wrote it, never a
// part; the next run leaves nothing of the killed one behind, also beside
// the pages that it leaves as they are.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoards = 40;
constexpr int kKills = 25;

std::string BoardName(int board) { return "B" + std::to_string(100 + board); }

// Writes the settings, the board index and every board's list: `messages`
// messages, and one more for every tenth board.
void WriteLists(const Mailbox& box, int messages) {
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXADDRESS db0tst",
                              "BOXHEADER Box"}));
  std::string boardIndex;
  for (int board = 0; board < kBoards; ++board) {
    boardIndex += BoardName(board) + "\r\n";
    box.Write("info/" + BoardName(board) + "/list.bcm",
              ListOf(messages + (board % 10 == 0 ? 1 : 0)));
  }
  box.Write("BULLETIN.BCM", boardIndex);
}

// Every page of the mailbox by its path: the index page and each board's.
using Pages = std::map<std::string, std::optional<std::string>>;

Pages ReadPages(const Mailbox& box) {
  Pages pages;
  pages["info/bulletin.htm"] = box.Read("info/bulletin.htm");
  for (int board = 0; board < kBoards; ++board) {
    const std::string page = "info/" + BoardName(board) + "/list.htm";
    pages[page] = box.Read(page);
  }
  return pages;
}

void ExpectOldOrNew(const std::string& page,
                    const std::optional<std::string>& seen, const Pages& old,
                    const Pages& fresh) {
  EXPECT_TRUE(seen == old.at(page) || seen == fresh.at(page))
      << page << " holds " << (seen ? seen->size() : 0) << " bytes";
}

// The converter started in the mailbox's root, its console discarded.
pid_t StartConverter(const Mailbox& box) {
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/zero", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || chdir(box.root().c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // A run killed while a sanitizer's leak check examines it at its exit
    // leaves a complaint that the check could not read the process; these
    // runs are not checked for leaks (every other run is).
    const char* const sanitizer = getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execl(ConverterBinary().c_str(), ConverterBinary().c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// A tmpfs of a few megabytes mounted on `path` while it lives, when the host
// lets the test mount one.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& path)
      : path_(path),
        mounted_(mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16m,mode=0700") == 0) {}
  ~SmallTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_;
};

void KillRunsAtRandomPoints(const Mailbox& box) {
  // The pages before the runs (lists of 30 messages) and after them (31).
  WriteLists(box, 30);
  ASSERT_EQ(box.Run().exitStatus, 0);
  const Pages old = ReadPages(box);
  WriteLists(box, 31);
  const auto started = Clock::now();
  ASSERT_EQ(box.Run().exitStatus, 0);
  const auto runTime = Clock::now() - started;
  const Pages fresh = ReadPages(box);
  ASSERT_NE(old, fresh);

  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> delays(
      0, std::chrono::duration_cast<std::chrono::microseconds>(runTime * 5 / 4)
             .count());
  int killedMidway = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    for (const auto& [page, bytes] : old) box.Write(page, *bytes);

    const auto delay = std::chrono::microseconds(delays(random));
    const pid_t child = StartConverter(box);
    ASSERT_GT(child, 0);
    const auto start = Clock::now();
    int status = 0;
    bool ended = false;
    // A reader of the pages while the run goes on, until the kill.
    for (int page = 0; !ended && Clock::now() - start < delay; ++page) {
      const std::string path =
          page % 3 == 0 ? "info/bulletin.htm"
                        : "info/" + BoardName(page % kBoards) + "/list.htm";
      ExpectOldOrNew(path, box.Read(path), old, fresh);
      ended = waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
      ::kill(child, SIGKILL);
      ASSERT_EQ(waitpid(child, &status, 0), child);
      killedMidway += WIFSIGNALED(status) ? 1 : 0;
    }

    const Pages left = ReadPages(box);
    for (const auto& [page, bytes] : left) {
      ExpectOldOrNew(page, bytes, old, fresh);
    }
    for (const std::string& file : box.Files()) {
      const bool page = left.count(file) > 0;
      const bool list = file.ends_with("/list.bcm") || file == "init.bcm" ||
                        file == "BULLETIN.BCM";
      EXPECT_TRUE(page || list || file.ends_with(".boardbook2html-new") ||
                  file == ".boardbook2html-unfinished")
          << file;
    }

    // The next run completes the pages and removes what was left: with the
    // same lists, or with those of the pages before, which it then leaves
    // as they are where the killed run did not replace them.
    const bool listsOfBefore = kill % 2 == 1;
    if (listsOfBefore) WriteLists(box, 30);
    ASSERT_EQ(box.Run().exitStatus, 0);
    EXPECT_EQ(ReadPages(box), listsOfBefore ? old : fresh);
    for (const std::string& file : box.Files()) {
      EXPECT_TRUE(file.ends_with("/list.bcm") || file == "init.bcm" ||
                  file == "BULLETIN.BCM" || ReadPages(box).count(file) > 0)
          << file;
    }
    if (listsOfBefore) WriteLists(box, 31);
  }
  // Most kills strike a run that is under way (on a loaded machine, fewer).
  EXPECT_GT(killedMidway, kKills / 4);
}

TEST(KillTest, KilledRunsLeaveEveryPageWholeOnDisk) {
  Mailbox box;
  KillRunsAtRandomPoints(box);
}

TEST(KillTest, KilledRunsLeaveEveryPageWholeOnASmallTmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a tmpfs";
  Mailbox box;
  const SmallTmpfs tmpfs(box.root());
  if (!tmpfs.mounted()) {
    GTEST_SKIP() << "this host does not let the test mount a tmpfs";
  }
  KillRunsAtRandomPoints(box);
}

}  // namespace
}  // namespace boardbook::testing
