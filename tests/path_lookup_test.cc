// Finding the mailbox's paths on real directories: which entry a name
// stands for, the rule for symbolic links, descriptors running out, and
// what is kept between lookups.
#include "platform/path_lookup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "failure_code.h"
#include "mailbox_fixture.h"
#include "platform/dos_path.h"

namespace boardbook {
namespace {

using testing::FailureCodeOf;
using testing::Mailbox;

class PathLookupTest : public ::testing::Test {
 protected:
  // The DOS-style spelling of a path below the scratch root.
  std::string Dos(const std::string& relative) const {
    return box.DosPathOf(relative);
  }

  FoundEntry Find(const std::string& dosPath,
                  FinalLink finalLink = FinalLink::kFollow) {
    return lookup.Find(ParseDosPath(dosPath), dosPath, finalLink);
  }
  FoundEntry FindBelowRoot(const std::string& relative,
                           FinalLink finalLink = FinalLink::kFollow) {
    return Find(Dos(relative), finalLink);
  }

  // Creates `name` in the directory of `entry` as the converter does.
  void Create(const FoundEntry& entry, const std::string& name) {
    const int fd = lookup.CreateFile(*entry.directory, name, O_WRONLY, 0666);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }

  Mailbox box;
  PathLookup lookup;
};

// An entry spelled exactly as the path spells it wins; then the first in
// byte order whose letters match when folded; then the same for the 8.3
// short form of a longer name, where its exact spelling wins.
TEST_F(PathLookupTest, WhichEntryANameStandsFor) {
  for (const char* file :
       {"box/LIST.BCM", "box/List.bcm", "box/list.bcm", "short/longboar.txt",
        "short/LONGBOAR.TXT", "both/LONGBOAR.TXT", "both/LongBoardName.txt",
        "Lower/inner/file"}) {
    box.Write(file, "");
  }
  struct Case {
    const char* path;
    const char* found;  // the entry's name; the host path for directories
    bool exists;
  };
  const Case cases[] = {
      {"BOX/list.bcm", "list.bcm", true},
      {"BOX/LIST.BCM", "LIST.BCM", true},
      {"BOX/LiSt.BcM", "LIST.BCM", true},  // "I" < "i"
      {"BOX/NONE.BCM", "NONE.BCM", false},
      {"SHORT/LONGBOARD.TXT", "LONGBOAR.TXT", true},
      {"SHORT/longboardname.txt", "longboar.txt", true},
      {"SHORT/LongBoarding.Txt", "LONGBOAR.TXT", true},
      {"BOTH/LONGBOARDNAME.TXT", "LongBoardName.txt", true},
      {"LOWER/INNER/FILE", "file", true},
      {"LOWER/INNER", "inner", true},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.path);
    const FoundEntry found = FindBelowRoot(item.path);
    EXPECT_EQ(found.name, item.found);
    EXPECT_EQ(found.exists, item.exists);
    EXPECT_EQ(lookup.SpelledName(ParseDosPath(Dos(item.path)), item.path),
              item.found);
  }
  const FoundEntry nested = FindBelowRoot("LOWER/INNER/FILE");
  EXPECT_EQ(nested.HostPath(), box.PathOf("Lower/inner/file"));
  EXPECT_EQ(FailureCodeOf([&] { FindBelowRoot("MISSING/FILE"); }), 76);
  EXPECT_EQ(FailureCodeOf([&] { FindBelowRoot("BOX/LIST.BCM/FILE"); }), 76);
}

// A relative path's leading ".." leads up from the current directory, and
// the names below it are found in any letter case.
TEST_F(PathLookupTest, ParentDirectories) {
  box.Write("Above/File.txt", "");
  box.MakeDirectory("work");
  const int previous = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(previous, 0);
  ASSERT_EQ(chdir(box.PathOf("work").c_str()), 0);
  const FoundEntry file = Find("..\\ABOVE\\FILE.TXT");
  const FoundEntry parent = Find("..");
  const FoundEntry twoUp = Find("..\\ABOVE\\..\\..");
  ASSERT_EQ(fchdir(previous), 0);
  close(previous);

  EXPECT_TRUE(file.exists);
  EXPECT_EQ(file.HostPath(), "../Above/File.txt");
  EXPECT_TRUE(parent.IsDirectory());
  EXPECT_EQ(parent.HostPath(), "..");
  struct stat status;
  ASSERT_EQ(stat(box.root().c_str(), &status), 0);
  EXPECT_EQ(parent.status.st_ino, status.st_ino);
  // "ABOVE\.." falls away before the lookup: two levels up from work.
  ASSERT_EQ(stat((box.root() + "/..").c_str(), &status), 0);
  EXPECT_EQ(twoUp.status.st_ino, status.st_ino);
}

// A link of the running user is followed, on the way and at the end; the
// link itself is the entry when it is kept.
TEST_F(PathLookupTest, LinksOfTheRunningUserAreFollowed) {
  box.Write("target/Inner.txt", "");
  box.Write("real.htm", "");
  ASSERT_EQ(symlink("target", box.PathOf("Dir").c_str()), 0);
  ASSERT_EQ(symlink("real.htm", box.PathOf("page.htm").c_str()), 0);

  const FoundEntry inner = FindBelowRoot("DIR/INNER.TXT");
  EXPECT_TRUE(inner.exists);
  EXPECT_EQ(inner.HostPath(), box.PathOf("target/Inner.txt"));
  const FoundEntry page = FindBelowRoot("PAGE.HTM");
  EXPECT_TRUE(page.exists);
  EXPECT_TRUE(page.throughLink);
  EXPECT_EQ(page.name, "real.htm");
  const FoundEntry link = FindBelowRoot("PAGE.HTM", FinalLink::kKeep);
  EXPECT_TRUE(link.IsLink());
  EXPECT_EQ(link.name, "page.htm");
}

// A link of another user is refused with 75 wherever it must be followed,
// and is found as itself where the link is the entry.
TEST_F(PathLookupTest, LinksOfAnotherUserAreRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: gives symbolic links to uid 65534";
  }
  box.Write("target/inner.txt", "");
  box.Write("real.htm", "");
  ASSERT_EQ(symlink("target", box.PathOf("dir").c_str()), 0);
  ASSERT_EQ(symlink("real.htm", box.PathOf("page.htm").c_str()), 0);
  for (const char* link : {"dir", "page.htm"}) {
    ASSERT_EQ(lchown(box.PathOf(link).c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(FailureCodeOf([&] { FindBelowRoot("DIR/INNER.TXT"); }), 75);
  EXPECT_EQ(FailureCodeOf([&] { FindBelowRoot("DIR"); }), 75);
  EXPECT_EQ(FailureCodeOf([&] { FindBelowRoot("PAGE.HTM"); }), 75);
  const FoundEntry link = FindBelowRoot("page.htm", FinalLink::kKeep);
  EXPECT_TRUE(link.IsLink());
  EXPECT_EQ(link.status.st_uid, 65534u);
}

// A link that root made in the tree is followed for any user, such as the
// mailbox's account that a run started as root takes on.
TEST_F(PathLookupTest, LinksOfRootAreFollowedForAnyUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: looks up root's links as uid 65534";
  }
  box.Write("target/inner.txt", "");
  ASSERT_EQ(symlink("target", box.PathOf("dir").c_str()), 0);
  ASSERT_EQ(chmod(box.root().c_str(), 0755), 0);
  ASSERT_EQ(seteuid(65534), 0);
  const bool followed = FindBelowRoot("DIR/INNER.TXT").exists;
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_TRUE(followed);
}

// Under a guard that is on, a file is found only in a directory that is
// root's alone; a sticky directory of root's, such as /tmp, may only be
// passed through, since others may add entries there but not replace
// root's.
TEST_F(PathLookupTest, GuardRefusesDirectoriesThatAnotherMayWrite) {
  RootGuard guard;
  guard.Guard("name the account");
  PathLookup guarded(&guard);
  const auto find = [&guarded](const std::string& dosPath) {
    return guarded.Find(ParseDosPath(dosPath), dosPath, FinalLink::kFollow);
  };
  const auto refusal = [&find](const std::string& dosPath) {
    try {
      find(dosPath);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::kAccessDenied);
      return std::string(failure.what());
    }
    return std::string("no failure");
  };
  struct stat tmp {};
  ASSERT_EQ(stat("/tmp", &tmp), 0);
  ASSERT_TRUE(tmp.st_uid == 0 && (tmp.st_mode & 01777) == 01777)
      << "/tmp is not the sticky directory of everyone's it usually is";

  EXPECT_TRUE(find("\\tmp\\..\\etc\\passwd").exists);
  EXPECT_EQ(refusal("\\tmp\\passwd"),
            "\\tmp\\passwd: the directory /tmp belongs to root, but its group "
            "or others may write it, and root's rights are not used there: "
            "name the account");

  box.Write("board/list.bcm", "");
  const std::string board = Dos("board/list.bcm");
  if (geteuid() != 0) {
    EXPECT_EQ(refusal(board).find(": the directory "), board.size());
    EXPECT_NE(refusal(board).find(" belongs to uid " +
                                  std::to_string(geteuid()) + ", and root's"),
              std::string::npos);
  } else {
    EXPECT_TRUE(find(board).exists);
    box.Write("group/list.bcm", "");
    ASSERT_EQ(chmod(box.PathOf("group").c_str(), 0770), 0);
    ASSERT_EQ(chown(box.PathOf("group").c_str(), 0, 4343), 0);
    EXPECT_NE(refusal(Dos("group/list.bcm"))
                  .find("/group belongs to root, but its group (gid 4343) may "
                        "write it"),
              std::string::npos);
  }
  // Off, it refuses nothing.
  guard.StandDown();
  EXPECT_NO_THROW(find("\\tmp\\passwd"));
}

// Lowers the limit of open files to what is open now and a few more, uses
// up every one that is left, and gives everything back when it goes.
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(probe);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(probe) + 8;
    setrlimit(RLIMIT_NOFILE, &lowered);
    TakeTheRest();
  }
  ~DescriptorsUsedUp() {
    GiveOneBack();
    for (const int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

  void TakeTheRest() {
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
      taken_.push_back(fd);
    }
  }
  void GiveOneBack() {
    if (taken_.empty()) return;
    close(taken_.back());
    taken_.pop_back();
  }

 private:
  struct rlimit saved_ {};
  std::vector<int> taken_;
};

// The directories kept open are a cache: when no descriptor is left, they
// are closed and the open is tried again; when that does not help either,
// the lookup fails with 67.
TEST_F(PathLookupTest, KeptDirectoriesGiveWayWhenDescriptorsRunOut) {
  box.Write("a/b/c/file", "");
  box.Write("x/y/file", "");
  const FoundEntry file = FindBelowRoot("A/B/C/FILE");
  ASSERT_TRUE(file.exists);
  {
    DescriptorsUsedUp used;
    // The kept directories above c are closed to open the file.
    const int fd = lookup.OpenAt(*file.directory, "file", O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    used.TakeTheRest();
    EXPECT_EQ(FailureCodeOf([&] { FindBelowRoot("X/Y/FILE"); }), 67);
  }
  EXPECT_TRUE(FindBelowRoot("X/Y/FILE").exists);
}

// The converter's own creations, renames and deletions are in the next
// lookup, also where the names differ only in letter case.
TEST_F(PathLookupTest, ListingsFollowTheConvertersOwnChanges) {
  box.Write("info/List.htm", "");
  box.Write("info/list.htm", "");
  const FoundEntry first = FindBelowRoot("INFO/LIST.HTM");
  ASSERT_EQ(first.name, "List.htm");  // its listing is read now

  ASSERT_EQ(lookup.Remove(*first.directory, "List.htm"), 0);
  EXPECT_EQ(lookup.SpelledName(ParseDosPath(Dos("INFO/LIST.HTM")), "page"),
            "list.htm");
  EXPECT_EQ(FindBelowRoot("INFO/LIST.HTM").name, "list.htm");

  Create(first, "LIST.htm");
  EXPECT_EQ(lookup.SpelledName(ParseDosPath(Dos("INFO/LIST.HTM")), "page"),
            "LIST.htm");
  EXPECT_EQ(FindBelowRoot("INFO/list.HTM").name, "LIST.htm");

  ASSERT_EQ(lookup.Rename(*first.directory, "LIST.htm", "Other.htm"), 0);
  EXPECT_EQ(FindBelowRoot("INFO/list.HTM").name, "list.htm");
  EXPECT_EQ(FindBelowRoot("INFO/OTHER.HTM").name, "Other.htm");

  // A change that fails changes nothing.
  EXPECT_EQ(lookup.CreateFile(*first.directory, "Other.htm", O_WRONLY, 0666),
            -1);
  EXPECT_EQ(lookup.Remove(*first.directory, "Gone.htm"), ENOENT);
  EXPECT_EQ(FindBelowRoot("INFO/OTHER.HTM").name, "Other.htm");
  ASSERT_EQ(lookup.Remove(*first.directory, "Other.htm"), 0);
  const FoundEntry gone = FindBelowRoot("INFO/OTHER.HTM");
  EXPECT_FALSE(gone.exists);
  EXPECT_EQ(gone.name, "OTHER.HTM");

  // What lay behind a link that is deleted is no longer on the way.
  box.Write("target/file", "");
  ASSERT_EQ(symlink("../target", box.PathOf("info/LINK").c_str()), 0);
  ASSERT_TRUE(FindBelowRoot("INFO/LINK/FILE").exists);
  ASSERT_EQ(lookup.Remove(*first.directory, "LINK"), 0);
  EXPECT_EQ(FailureCodeOf([&] { FindBelowRoot("INFO/LINK/FILE"); }), 76);
}

// A directory's listing is read once while the directory stays on the path
// of the lookups, whatever is looked up below it and whatever the converter
// adds to it, so that an entry someone else makes meanwhile is not seen;
// once the path leaves the directory, its listing is dropped and read again
// when it is needed.
TEST_F(PathLookupTest, ListingsAreKeptWhileTheirDirectoryIsOnThePath) {
  for (const char* file : {"info/b1/s1/list.bcm", "info/b1/s2/list.bcm",
                           "info/b2/list.bcm", "other/list.bcm"}) {
    box.Write(file, "");
  }
  // The index directory's listing is read for B1, then those of the board
  // and of each sub-board below it.
  const FoundEntry board = FindBelowRoot("INFO/B1/LIST.BCM");
  ASSERT_EQ(board.name, "LIST.BCM");
  ASSERT_TRUE(FindBelowRoot("INFO/B1/S1/LIST.BCM").exists);
  ASSERT_TRUE(FindBelowRoot("INFO/B1/S2/LIST.BCM").exists);
  const FoundEntry second = FindBelowRoot("INFO/B2/LIST.BCM");
  ASSERT_TRUE(second.exists);
  const FoundEntry index = FindBelowRoot("INFO/BULLETIN.HTM");
  Create(index, "bulletin.htm");

  box.Write("info/b3/list.bcm", "");
  EXPECT_EQ(FailureCodeOf([&] { FindBelowRoot("INFO/B3/LIST.BCM"); }), 76);
  EXPECT_TRUE(FindBelowRoot("INFO/BULLETIN.HTM").exists);

  EXPECT_TRUE(FindBelowRoot("OTHER/LIST.BCM").exists);
  EXPECT_TRUE(FindBelowRoot("INFO/B3/LIST.BCM").exists);
}

}  // namespace
}  // namespace boardbook
