// How the pages reach the disk, through the real converter: a page whose
// content stays is left alone, a page's new version never costs the old one
// (a full disk, a name taken), one run at a time holds the mailbox however
// its files are replaced, and no page is renamed before its bytes are on
// the disk.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "host/terminal_session.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {
namespace fs = std::filesystem;

constexpr uid_t kAccount = 65534;
const std::string kEarlier = "the page of an earlier run\r\n";

std::string MessageLines(int count, const std::string& subject) {
  std::string lines;
  for (int i = 1; i <= count; ++i) {
    // The columns between code and subject are blanks.
    lines += " " + std::to_string(i) + ")" + std::string(8, ' ') +
             "01.12.1999 15:58:56 <A HREF=\"9C1FTE1\">" + subject + "</A>" +
             std::string(33, ' ') + "<BR>\r\n";
  }
  return lines;
}

// A list of `count` messages whose subjects are `subject`.
std::string SubjectList(int count, const std::string& subject) {
  std::string lines;
  const std::string line = "9C1FTE1" + std::string(71, ' ') + subject + "\r\n";
  for (int i = 0; i < count; ++i) lines += line;
  return lines;
}

std::string BoardPageOf(const std::string& board, int count,
                        const std::string& subject) {
  return BoardPage("BOX - List Board " + board, MessageLines(count, subject));
}

struct stat StatusOf(const Mailbox& box, const std::string& relative) {
  struct stat status {};
  EXPECT_EQ(lstat(box.PathOf(relative).c_str(), &status), 0) << relative;
  return status;
}

bool SameFileAndTime(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_uid == b.st_uid &&
         a.st_mode == b.st_mode;
}

void ExpectNoNewVersionLeft(const Mailbox& box) {
  for (const std::string& file : box.Files()) {
    EXPECT_FALSE(file.ends_with(".boardbook2html-new")) << file;
  }
}

// Runs the converter as the mailbox's account when the test runs as root
// (the tree given to it), so that a read-only page means what it says.
RunResult RunAsAccount(const Mailbox& box) {
  if (geteuid() != 0) return box.Run();
  return box.RunProgram(ConverterBinary(), StandardInput::Endless(), [] {
    if (setgroups(0, nullptr) != 0 || setgid(kAccount) != 0 ||
        setuid(kAccount) != 0) {
      _exit(125);
    }
  });
}

void GiveToAccount(const Mailbox& box) {
  if (geteuid() != 0) return;
  fs::permissions(box.root(), fs::perms(0755));
  if (lchown(box.root().c_str(), kAccount, kAccount) != 0) FAIL();
  for (const auto& item : fs::recursive_directory_iterator(box.root())) {
    if (lchown(item.path().c_str(), kAccount, kAccount) != 0) FAIL();
  }
}

// A re-run leaves every page whose content stays as it is: same inode, time
// stamp, owner and mode. A changed board's page is replaced, and so is the
// index page when its entries change. A page the running user may not
// replace fails as it always has, also when its content would stay.
TEST(PublishTest, UnchangedPagesAreLeftAloneAndChangedOnesReplaced) {
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf({"SAME", "CHANGED", "LOCKED"}));
  for (const char* board : {"SAME", "CHANGED", "LOCKED"}) {
    box.Write("info/" + std::string(board) + "/list.bcm",
              SubjectList(3, "hello"));
  }
  GiveToAccount(box);
  ASSERT_EQ(RunAsAccount(box).exitStatus, 0);
  fs::permissions(box.PathOf("info/LOCKED/list.htm"), fs::perms(0444));
  // Time stamps that a rewrite could not keep by chance.
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* page : {"info/bulletin.htm", "info/SAME/list.htm",
                           "info/CHANGED/list.htm", "info/LOCKED/list.htm"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, box.PathOf(page).c_str(), past,
                        AT_SYMLINK_NOFOLLOW),
              0);
  }
  const struct stat index = StatusOf(box, "info/bulletin.htm");
  const struct stat same = StatusOf(box, "info/SAME/list.htm");
  const struct stat changed = StatusOf(box, "info/CHANGED/list.htm");
  const struct stat locked = StatusOf(box, "info/LOCKED/list.htm");
  box.Write("info/CHANGED/list.bcm", SubjectList(3, "changed"));

  const RunResult result = RunAsAccount(box);

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(
      result.console,
      CompleteConsole(ProgressLine(1, "SAME") + ProgressLine(1, "CHANGED") +
                      ProgressLine(1, "LOCKED", "   error 75")));
  // The index page's entries changed: LOCKED is no longer listed.
  EXPECT_FALSE(SameFileAndTime(StatusOf(box, "info/bulletin.htm"), index));
  EXPECT_TRUE(SameFileAndTime(StatusOf(box, "info/SAME/list.htm"), same));
  EXPECT_TRUE(SameFileAndTime(StatusOf(box, "info/LOCKED/list.htm"), locked));
  const struct stat replaced = StatusOf(box, "info/CHANGED/list.htm");
  EXPECT_NE(replaced.st_ino, changed.st_ino);
  EXPECT_EQ(replaced.st_mode, changed.st_mode);
  EXPECT_EQ(replaced.st_uid, changed.st_uid);
  EXPECT_EQ(box.Read("info/CHANGED/list.htm"),
            BoardPageOf("CHANGED", 3, "changed"));
  EXPECT_EQ(box.Read("info/SAME/list.htm"), BoardPageOf("SAME", 3, "hello"));
  ExpectNoNewVersionLeft(box);

  // A run with nothing changed (LOCKED's failure included) touches no page.
  const struct stat indexAfter = StatusOf(box, "info/bulletin.htm");
  const RunResult again = RunAsAccount(box);
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_TRUE(SameFileAndTime(StatusOf(box, "info/bulletin.htm"), indexAfter));
  EXPECT_TRUE(
      SameFileAndTime(StatusOf(box, "info/CHANGED/list.htm"), replaced));
}

// A tmpfs of `size` mounted on `path` while it lives.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& path, const std::string& size)
      : path_(path),
        mounted_(mount("tmpfs", path.c_str(), "tmpfs", 0,
                       ("size=" + size + ",mode=0755").c_str()) == 0) {}
  ~SmallTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_;
};

// Fills the file system of `box` up to its last byte.
void FillUp(const Mailbox& box) {
  std::ofstream filler(box.PathOf("filler"), std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), block.size())) {
  }
  filler.clear();
  for (int i = 0; i < 4096 && filler.put('f'); ++i) filler.flush();
}

// On a disk with room for the list but not for a second copy of a big
// board's page, the board fails with error 61 and its page of the run before
// stays whole; on a disk with no room at all the index page of the run
// before stays, and the run ends with exit status 1.
TEST(PublishTest, AFullDiskCostsNoPage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a tmpfs";
  {
    SCOPED_TRACE("a big board page");
    Mailbox box;
    const SmallTmpfs tmpfs(box.root(), "3m");
    if (!tmpfs.mounted()) GTEST_SKIP() << "this host mounts no tmpfs";
    box.Write("init.bcm", kSettings);
    box.Write("BULLETIN.BCM", CrLf({"FIRST", "BIG"}));
    box.Write("info/FIRST/list.bcm", SubjectList(1, "first"));
    box.Write("info/BIG/list.bcm", SubjectList(12000, "old subject"));
    ASSERT_EQ(box.Run().exitStatus, 0);
    const std::string oldPage = *box.Read("info/BIG/list.htm");
    ASSERT_GT(oldPage.size(), 1024u * 1024);
    box.Write("info/BIG/list.bcm", SubjectList(12000, "new subject"));

    const RunResult result = box.Run();

    EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
    EXPECT_EQ(result.console,
              CompleteConsole(ProgressLine(1, "FIRST") +
                              ProgressLine(1, "BIG", "   error 61")));
    EXPECT_TRUE(box.Read("info/BIG/list.htm") == oldPage);
    EXPECT_EQ(box.Read("info/FIRST/list.htm"),
              BoardPageOf("FIRST", 1, "first"));
    ExpectNoNewVersionLeft(box);
  }
  {
    SCOPED_TRACE("the index page");
    Mailbox box;
    const SmallTmpfs tmpfs(box.root(), "1m");
    if (!tmpfs.mounted()) GTEST_SKIP() << "this host mounts no tmpfs";
    box.Write("init.bcm", kSettings);
    box.Write("BULLETIN.BCM", CrLf({"FIRST"}));
    box.Write("info/FIRST/list.bcm", SubjectList(1, "first"));
    ASSERT_EQ(box.Run().exitStatus, 0);
    const std::string oldIndex = *box.Read("info/bulletin.htm");
    // A new address changes the index page's title; the board page stays.
    box.Write("init.bcm",
              CrLf({"INFOPATH info", "BOXADDRESS db0new", "BOXHEADER Box"}));
    FillUp(box);

    const RunResult result = box.Run();

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.diagnostics.find("(error 61: disk full)"),
              std::string::npos)
        << result.diagnostics;
    EXPECT_EQ(box.Read("info/bulletin.htm"), oldIndex);
    EXPECT_EQ(box.Read("info/FIRST/list.htm"),
              BoardPageOf("FIRST", 1, "first"));
    ExpectNoNewVersionLeft(box);
  }
}

// A directory, or anything else, that squats the name of a page's new
// version neither costs the page nor is touched: the new version takes
// another name.
TEST(PublishTest, ASquattedNameOfTheNewVersionCostsNoPage) {
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf({"ALL"}));
  box.Write("info/ALL/list.bcm", SubjectList(2, "hello"));
  box.Write("info/ALL/list.htm", kEarlier);
  box.Write("info/ALL/.list.htm.boardbook2html-new/keep", kEarlier);

  const RunResult result = box.Run();

  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(result.console, CompleteConsole(ProgressLine(1, "ALL")));
  EXPECT_EQ(box.Read("info/ALL/list.htm"), BoardPageOf("ALL", 2, "hello"));
  EXPECT_EQ(box.Read("info/ALL/.list.htm.boardbook2html-new/keep"), kEarlier);
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{
                "BULLETIN.BCM", "info/ALL/.list.htm.boardbook2html-new/keep",
                "info/ALL/list.bcm", "info/ALL/list.htm", "info/bulletin.htm",
                "init.bcm"}));
}

// The mailbox server replaces BULLETIN.BCM by writing a new file and
// renaming it over the old one while a run works: a second run still finds
// the mailbox locked and changes nothing.
TEST(PublishTest, ABoardIndexReplacedByRenameKeepsTheLock) {
  Mailbox box;
  const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW", "THREE"});
  box.Write("info/THREE/list.htm", kEarlier);

  TerminalSession first(box, TerminalSession::FreshModes());
  ASSERT_TRUE(slow->Hold(first.converterPid()));
  box.Write("BULLETIN.BCM.new", CrLf({"ONE", "SLOW", "THREE"}));
  fs::rename(box.PathOf("BULLETIN.BCM.new"), box.PathOf("BULLETIN.BCM"));
  const auto before = Snapshot(box);
  const RunResult second = box.Run();
  EXPECT_EQ(Snapshot(box), before);
  slow->Release();
  const int status = first.Finish();

  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.console, ConsoleStart());
  EXPECT_NE(second.diagnostics.find("another run is converting this mailbox"),
            std::string::npos)
      << second.diagnostics;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectSlowPage(box);
  EXPECT_EQ(box.Read("info/THREE/list.htm"),
            BoardPage("BOX - List Board THREE", PageLinesOf(1)));
  ExpectNoNewVersionLeft(box);
}

// The system calls of a run that writes pages: every page's bytes are
// flushed (one syncfs for them all) before the first rename, and the
// directories after the last one; each rename puts a page's own new version
// in its place, the board pages in the order of the walk and the index
// page, which links them, last.
TEST(PublishTest, PagesAreOnTheDiskBeforeTheyAreRenamed) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "needs strace";
  }
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf({"ONE", "TWO"}));
  box.Write("info/ONE/list.bcm", SubjectList(2, "one"));
  box.Write("info/TWO/list.bcm", SubjectList(2, "two"));
  Mailbox scratch;
  const std::string trace = scratch.PathOf("trace");

  // LeakSanitizer cannot run under ptrace; a sanitized converter is traced
  // without it.
  const auto withoutLeakCheck = [] {
    const char* options = getenv("ASAN_OPTIONS");
    const std::string value =
        std::string(options != nullptr ? options : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", value.c_str(), 1);
  };
  // -y names the directory of each descriptor.
  const RunResult result = box.RunProgram(
      "/usr/bin/strace", StandardInput::Endless(), withoutLeakCheck,
      {"-f", "-qq", "-y", "-o", trace, "-e",
       "trace=fsync,fdatasync,syncfs,sync,rename,renameat,renameat2",
       ConverterBinary()});

  ASSERT_EQ(result.exitStatus, 0) << result.diagnostics;
  std::ifstream in(trace);
  std::vector<std::string> calls;
  // Each rename as "DIRECTORY/FROM -> DIRECTORY/TO", below the mailbox.
  std::vector<std::string> renames;
  const std::regex renameCall(
      R"re(renameat2?\(\d+<([^>]*)>, "([^"]*)", \d+<([^>]*)>, "([^"]*)")re");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    calls.push_back(call.substr(0, call.find('(')));
    std::smatch match;
    if (std::regex_search(line, match, renameCall)) {
      const auto below = [&box](const std::string& directory) {
        return directory.substr(std::min(directory.size(), box.root().size() + 1));
      };
      renames.push_back(below(match[1]) + "/" + std::string(match[2]) + " -> " +
                        below(match[3]) + "/" + std::string(match[4]));
    }
  }
  const auto isRename = [](const std::string& call) {
    return call.starts_with("rename");
  };
  const auto isFlush = [](const std::string& call) {
    return call == "syncfs" || call == "fsync" || call == "fdatasync" ||
           call == "sync";
  };
  EXPECT_EQ(renames,
            (std::vector<std::string>{
                "info/ONE/.list.htm.boardbook2html-new -> info/ONE/list.htm",
                "info/TWO/.list.htm.boardbook2html-new -> info/TWO/list.htm",
                "info/.bulletin.htm.boardbook2html-new -> info/bulletin.htm",
            }));
  ASSERT_EQ(std::count_if(calls.begin(), calls.end(), isRename), 3)
      << ::testing::PrintToString(calls);
  const auto firstRename = std::find_if(calls.begin(), calls.end(), isRename);
  const auto lastRename =
      std::find_if(calls.rbegin(), calls.rend(), isRename).base();
  EXPECT_TRUE(std::any_of(calls.begin(), firstRename, isFlush))
      << ::testing::PrintToString(calls);
  EXPECT_TRUE(std::any_of(lastRename, calls.end(), isFlush))
      << ::testing::PrintToString(calls);
}

}  // namespace
}  // namespace boardbook::testing
