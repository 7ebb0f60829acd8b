// The publication of pages on the host: a version stays unseen until the
// store commits, replaces its page whole with the page's permission bits,
// leaves an unchanged page untouched, takes its place in the order it was
// committed, and leaves nothing behind when it is discarded or rolled back,
// nor after a run that was killed, once the next one has run.
#include "publish/posix_page_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "failure_code.h"
#include "mailbox_fixture.h"
#include "platform/posix_env.h"
#include "text/failure.h"

namespace boardbook {
namespace {

using testing::FailureCodeOf;
using testing::Mailbox;

constexpr char kMark[] = ".boardbook2html-unfinished";

// The current directory made `path` while the object lives.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path)
      : saved_(open(".", O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~CurrentDirectory() {
    EXPECT_EQ(fchdir(saved_), 0);
    close(saved_);
  }

 private:
  int saved_;
};

// The kernel's own record of what was created, renamed and removed in some
// directories, in the order it happened: "create D/NAME", "rename D/FROM
// D/TO", "remove D/NAME", each directory named as the test named it.
class TreeLog {
 public:
  TreeLog() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~TreeLog() { close(fd_); }

  void Watch(const Mailbox& box, const std::string& directory) {
    const int watch =
        inotify_add_watch(fd_, box.PathOf(directory).c_str(),
                          IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE);
    ASSERT_GE(watch, 0) << directory;
    names_[watch] = directory;
  }

  // The changes since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> changes;
    std::map<std::uint32_t, std::string> movedFrom;  // by cookie
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t length = read(fd_, buffer, sizeof buffer);
      if (length <= 0) break;
      for (char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        const std::string path = names_[event->wd] + "/" + event->name;
        if (event->mask & IN_CREATE) changes.push_back("create " + path);
        if (event->mask & IN_DELETE) changes.push_back("remove " + path);
        if (event->mask & IN_MOVED_FROM) movedFrom[event->cookie] = path;
        if (event->mask & IN_MOVED_TO) {
          changes.push_back("rename " + movedFrom[event->cookie] + " " + path);
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    return changes;
  }

 private:
  int fd_;
  std::map<int, std::string> names_;
};

class PosixPageStoreTest : public ::testing::Test {
 protected:
  // The DOS-style spelling of a path below the scratch root.
  std::string Dos(const std::string& relative) const {
    return box.DosPathOf(relative);
  }

  // Begins the version of `relative` and writes `pieces` into it, one write
  // each, through one stream.
  PageVersion Written(const std::string& relative,
                      std::initializer_list<std::string_view> pieces) {
    PageVersion version = store->Begin(Dos(relative));
    auto stream = version.OpenStream(StreamStart::kBeginning);
    for (const std::string_view piece : pieces) {
      stream->Write(piece.data(), piece.size());
    }
    stream->Close();
    return version;
  }

  // The same, committed to the batch.
  void Committed(const std::string& relative,
                 std::initializer_list<std::string_view> pieces) {
    Written(relative, pieces).Commit();
  }

  void ExpectCommitted() {
    for (const Failure& failure : store->Commit()) {
      ADD_FAILURE() << failure.what();
    }
  }

  struct stat StatusOf(const std::string& relative) const {
    struct stat status {};
    EXPECT_EQ(stat(box.PathOf(relative).c_str(), &status), 0) << relative;
    return status;
  }

  Mailbox box;
  PathLookup lookup;
  OpenFiles openFiles;
  PosixEnv env{lookup, openFiles};
  std::optional<PosixPageStore> store{std::in_place, lookup, openFiles};
};

TEST_F(PosixPageStoreTest, AVersionReplacesItsPageAtTheCommitAndKeepsItsMode) {
  box.Write("info/page.htm", "old content");
  ASSERT_EQ(chmod(box.PathOf("info/page.htm").c_str(), 0604), 0);

  PageVersion version = Written("info/page.htm", {"new"});
  auto more = version.OpenStream(StreamStart::kAppendPosition);
  more->Write(" and more", 9);
  more->Close();
  version.Commit();
  EXPECT_FALSE(version.IsBegun());
  EXPECT_EQ(box.Read("info/page.htm"), "old content");

  ExpectCommitted();
  EXPECT_EQ(box.Read("info/page.htm"), "new and more");
  EXPECT_EQ(StatusOf("info/page.htm").st_mode & 07777, 0604u);
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

// The comparison runs in step with the writes, through a buffer smaller
// than the page: a page equal to its version keeps its inode and time
// stamp, and any difference, wherever it lies, gives the whole new content.
TEST_F(PosixPageStoreTest, AnUnchangedPageIsLeftAloneAndAChangedOneReplaced) {
  const std::string big(200000, 'x');
  const std::string bigChangedAtEnd = big.substr(0, big.size() - 1) + "y";
  struct Case {
    const char* what;
    std::string old;
    std::vector<std::string> pieces;
    bool unchanged;
  };
  const Case cases[] = {
      {"equal, in one write", big, {big}, true},
      {"equal, in pieces",
       big,
       {big.substr(0, 70000), big.substr(70000)},
       true},
      {"equal and empty", "", {}, true},
      {"the last byte differs", big, {bigChangedAtEnd}, false},
      {"the first byte differs", big, {"y" + big.substr(1)}, false},
      {"shorter than the page", big, {big.substr(0, 100000)}, false},
      {"longer than the page", big, {big, "more"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.Write("info/page.htm", c.old);
    const struct stat before = StatusOf("info/page.htm");
    PageVersion version = store->Begin(Dos("info/page.htm"));
    auto stream = version.OpenStream(StreamStart::kBeginning);
    std::string expected;
    for (const std::string& piece : c.pieces) {
      stream->Write(piece.data(), piece.size());
      expected += piece;
    }
    stream->Close();
    // Nothing is created while the version still matches.
    if (c.unchanged) {
      EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
    }
    version.Commit();
    ExpectCommitted();

    EXPECT_TRUE(box.Read("info/page.htm") == expected);
    const struct stat after = StatusOf("info/page.htm");
    EXPECT_EQ(after.st_ino == before.st_ino, c.unchanged);
    if (c.unchanged) {
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
  }
  EXPECT_EQ(store->counts().unchanged, 3u);
  EXPECT_EQ(store->counts().replaced, 4u);
}

// Enough pages that the disk is asked to write them out while more are
// written: every one takes its place at the commit.
TEST_F(PosixPageStoreTest, ManyPagesTakeTheirPlacesTogether) {
  const std::size_t count = VersionFiles::kFlushAhead * 2 + 1;
  box.MakeDirectory("info");
  for (std::size_t i = 0; i < count; ++i) {
    Committed("info/page" + std::to_string(i) + ".htm",
              {"page " + std::to_string(i)});
  }
  EXPECT_EQ(box.Files().size(), count);  // the new versions, not yet pages
  EXPECT_FALSE(box.Exists("info/page0.htm"));
  ExpectCommitted();
  const std::vector<std::string> files = box.Files();
  ASSERT_EQ(files.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string page = "info/page" + std::to_string(i) + ".htm";
    EXPECT_EQ(box.Read(page), "page " + std::to_string(i)) << page;
  }
}

// Appending starts at a Ctrl-Z near the end of what the version holds,
// while it still matches the page as well as after it differs.
TEST_F(PosixPageStoreTest, AppendingToAVersionStartsAtItsEndMark) {
  box.Write("info/page.htm", "head\x1aold");
  PageVersion version = Written("info/page.htm", {"head\x1a"});
  for (const std::string_view more : {"X", "\x1aY", "Z"}) {
    auto stream = version.OpenStream(StreamStart::kAppendPosition);
    stream->Write(more.data(), more.size());
    stream->Close();
  }
  version.Commit();
  ExpectCommitted();
  EXPECT_EQ(box.Read("info/page.htm"), "headXZY");

  const std::string far = "a\x1a" + std::string(200, 'b');
  version = Written("info/far.htm", {far});
  auto stream = version.OpenStream(StreamStart::kAppendPosition);
  stream->Write("Q", 1);
  stream->Close();
  version.Commit();
  ExpectCommitted();
  EXPECT_EQ(box.Read("info/far.htm"), far + "Q");
}

// Nothing of a batch is seen before the commit: a rollback, or a store that
// goes without a commit, leaves every page as it was and no file behind.
TEST_F(PosixPageStoreTest, ARollbackLeavesEveryPageAsItWas) {
  box.Write("info/page.htm", "old");
  box.Write("info/gone.htm", "old");
  Written("info/page.htm", {"discarded by its handle"});
  PageVersion open = Written("info/new.htm", {"still open"});
  Committed("info/page.htm", {"committed"});
  store->Delete(Dos("info/gone.htm"));
  store->Rollback();
  EXPECT_EQ(FailureCodeOf([&] { open.Commit(); }), 75);
  EXPECT_TRUE(store->Commit().empty());
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Read("info/gone.htm"), "old");
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"info/gone.htm", "info/page.htm"}));

  Committed("info/page.htm", {"lost with the store"});
  store.reset();
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"info/gone.htm", "info/page.htm"}));
}

TEST_F(PosixPageStoreTest, AVersionWithAStreamOpenIsNoPage) {
  box.Write("info/page.htm", "old");
  PageVersion version = store->Begin(Dos("info/page.htm"));
  auto stream = version.OpenStream(StreamStart::kBeginning);
  stream->Write("new", 3);
  EXPECT_EQ(FailureCodeOf([&] { version.OpenStream(StreamStart::kBeginning); }),
            55);
  EXPECT_EQ(FailureCodeOf([&] { version.Commit(); }), 55);
  stream.reset();
  ExpectCommitted();
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

// A page open for reading, or that of a version begun and not committed,
// in any letter case when it is not there yet, is neither begun again nor
// deleted.
TEST_F(PosixPageStoreTest, APageOpenOnAnotherStreamIsFailure55) {
  box.Write("info/list.bcm", "x");
  box.Write("info/old.htm", "old");
  const auto reading = env.OpenForReading(Dos("info/list.bcm"));
  EXPECT_EQ(FailureCodeOf([&] { store->Begin(Dos("INFO/LIST.BCM")); }), 55);
  PageVersion created = store->Begin(Dos("info/new.htm"));
  PageVersion replaced = store->Begin(Dos("info/old.htm"));
  EXPECT_EQ(FailureCodeOf([&] { store->Begin(Dos("INFO/NEW.HTM")); }), 55);
  EXPECT_EQ(FailureCodeOf([&] { store->Begin(Dos("info/old.htm")); }), 55);
  EXPECT_EQ(FailureCodeOf([&] { store->Delete(Dos("info/old.htm")); }), 55);
  EXPECT_EQ(FailureCodeOf([&] { store->Begin(Dos("info/other.htm")); }), 0);
  replaced.Commit();
  EXPECT_EQ(FailureCodeOf([&] { store->Delete(Dos("info/old.htm")); }), 0);
  EXPECT_EQ(box.Read("info/list.bcm"), "x");
}

// The last change a run makes to a page is the one its commit publishes; a
// change it supersedes leaves no file behind.
TEST_F(PosixPageStoreTest, TheLastChangeOfAPageIsTheOnePublished) {
  box.Write("info/twice.htm", "old");
  box.Write("info/gone.htm", "old");
  box.Write("info/back.htm", "old");
  box.Write("info/same.htm", "old");
  Committed("info/twice.htm", {"first"});
  Committed("INFO/TWICE.HTM", {"second"});
  Committed("info/gone.htm", {"new"});
  store->Delete(Dos("info/gone.htm"));
  store->Delete(Dos("info/back.htm"));
  Committed("info/back.htm", {"back again"});
  Committed("info/same.htm", {"changed"});
  Committed("info/same.htm", {"old"});  // as it is: no change after all
  EXPECT_EQ(FailureCodeOf([&] { store->Delete(Dos("info/none.htm")); }), 53);
  ExpectCommitted();
  EXPECT_EQ(box.Read("info/twice.htm"), "second");
  EXPECT_FALSE(box.Exists("info/gone.htm"));
  EXPECT_EQ(box.Read("info/back.htm"), "back again");
  EXPECT_EQ(box.Read("info/same.htm"), "old");
  EXPECT_EQ(box.Files(), (std::vector<std::string>{
                             "info/back.htm", "info/same.htm", "info/twice.htm"}));
}

// The commit puts the new versions in their pages' places in the order
// they were committed, so the index page, committed last, follows the pages
// it links; the pages the run dropped go after it.
TEST_F(PosixPageStoreTest, TheCommitRenamesInTheOrderCommittedThenDeletes) {
  box.Write("info/b/list.htm", "old");
  box.Write("info/c/list.htm", "old");
  box.MakeDirectory("info/a");
  TreeLog log;
  for (const char* directory : {"info", "info/a", "info/b", "info/c"}) {
    log.Watch(box, directory);
  }
  Committed("info/b/list.htm", {"b"});
  store->Delete(Dos("info/c/list.htm"));
  Committed("info/a/list.htm", {"a"});
  Committed("info/bulletin.htm", {"index"});
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "create info/b/.list.htm.boardbook2html-new",
                            "create info/a/.list.htm.boardbook2html-new",
                            "create info/.bulletin.htm.boardbook2html-new",
                        }));
  // What the commit is going to do, as a dry run shows it: each page as
  // reports name it, the mailbox's path and, in brackets, the host's.
  std::vector<std::string> changes;
  for (const PageChange& change : store->Changes()) {
    const char* const kinds[] = {"create ", "replace ", "delete "};
    changes.push_back(kinds[static_cast<int>(change.kind)] + change.page);
  }
  const auto page = [&](const std::string& relative) {
    return Dos(relative) + " (" + box.PathOf(relative) + ")";
  };
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "replace " + page("info/b/list.htm"),
                         "create " + page("info/a/list.htm"),
                         "create " + page("info/bulletin.htm"),
                         "delete " + page("info/c/list.htm")}));

  ExpectCommitted();

  EXPECT_EQ(log.Take(),
            (std::vector<std::string>{
                "rename info/b/.list.htm.boardbook2html-new info/b/list.htm",
                "rename info/a/.list.htm.boardbook2html-new info/a/list.htm",
                "rename info/.bulletin.htm.boardbook2html-new "
                "info/bulletin.htm",
                "remove info/c/list.htm",
            }));
  const PublicationCounts counts = store->counts();
  EXPECT_EQ(counts.created, 2u);
  EXPECT_EQ(counts.replaced, 1u);
  EXPECT_EQ(counts.deleted, 1u);
  EXPECT_EQ(counts.bytesWritten, 7u);
  EXPECT_TRUE(store->Changes().empty());
}

// When a version cannot take its place, every page it might link stays.
TEST_F(PosixPageStoreTest, APageThatCannotTakeItsPlaceKeepsTheDroppedPages) {
  box.Write("info/page.htm", "old");
  box.Write("info/gone.htm", "old");
  Committed("info/page.htm", {"new"});
  store->Delete(Dos("info/gone.htm"));
  std::filesystem::remove(box.PathOf("info/.page.htm.boardbook2html-new"));
  const std::vector<Failure> failures = store->Commit();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(std::string(failures[0].what()).find("page.htm"),
            std::string::npos);
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Read("info/gone.htm"), "old");
  EXPECT_TRUE(store->Commit().empty());
}

// A version whose directory was swapped for a symbolic link while it waited
// is not put in place through the link: the directory is found again as the
// lookup finds it and must be the one the version was written in. The files
// behind the link stay as they were, and so does the page.
TEST_F(PosixPageStoreTest, AVersionIsNeverPutInPlaceThroughASwappedDirectory) {
  box.Write("info/sub/page.htm", "old");
  box.Write("decoy/page.htm", "decoy page");
  box.Write("decoy/.page.htm.boardbook2html-new", "decoy version");
  box.MakeDirectory("other");
  Committed("info/sub/page.htm", {"new"});
  // The lookup keeps another path's directories; the page's is let go.
  lookup.Find(ParseDosPath(Dos("other/page.htm")), Dos("other/page.htm"),
              FinalLink::kFollow);
  std::filesystem::rename(box.PathOf("info/sub"), box.PathOf("info/moved"));
  std::filesystem::create_directory_symlink("../decoy", box.PathOf("info/sub"));

  const std::vector<Failure> failures = store->Commit();

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(std::string(failures[0].what()).find("page.htm"),
            std::string::npos);
  EXPECT_EQ(box.Read("decoy/page.htm"), "decoy page");
  EXPECT_EQ(box.Read("decoy/.page.htm.boardbook2html-new"), "decoy version");
  EXPECT_EQ(box.Read("info/moved/page.htm"), "old");
}

// A FIFO, socket or device where a page belongs is no page: it is neither
// written, which could block the run for ever, nor deleted.
TEST_F(PosixPageStoreTest, APageThatIsNoRegularFileIsLeftAlone) {
  box.MakeDirectory("info");
  ASSERT_EQ(mkfifo(box.PathOf("info/list.htm").c_str(), 0644), 0);
  EXPECT_EQ(FailureCodeOf([&] { store->Begin(Dos("info/list.htm")); }), 75);
  EXPECT_EQ(FailureCodeOf([&] { store->Delete(Dos("info/list.htm")); }), 75);
  ExpectCommitted();
  struct stat status;
  ASSERT_EQ(lstat(box.PathOf("info/list.htm").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/list.htm"});
}

TEST_F(PosixPageStoreTest, FailureNumbersOfBeginningAndDeleting) {
  box.Write("info/file", "x");
  box.MakeDirectory("info/dir");
  struct Case {
    const char* name;
    std::function<void()> action;
    int number;
  };
  const Case cases[] = {
      {"file as directory", [&] { store->Begin(Dos("info/file/x")); }, 76},
      {"directory written", [&] { store->Begin(Dos("INFO/DIR")); }, 75},
      {"unusable name", [&] { store->Begin(Dos("info/a*b.htm")); }, 64},
      {"deleting a missing file", [&] { store->Delete(Dos("info/none")); }, 53},
      {"deleting in a missing directory",
       [&] { store->Delete(Dos("none/list.htm")); }, 76},
      {"deleting a directory", [&] { store->Delete(Dos("info/dir")); }, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureCodeOf(c.action), c.number) << c.name;
  }
}

// One run at a time holds the lock of the working directory.
TEST_F(PosixPageStoreTest, TheMailboxIsLockedForOneRun) {
  CurrentDirectory inBox(box.root());
  std::unique_ptr<RunLock> lock = store->LockMailbox();
  ASSERT_NE(lock, nullptr);
  PosixPageStore other(lookup, openFiles);
  EXPECT_EQ(FailureCodeOf([&] { other.LockMailbox(); }), 70);
  lock.reset();
  EXPECT_NE(other.LockMailbox(), nullptr);
}

// Under the lock, a regular file of the new version's name is the leftover
// of a killed run and goes; anything else of that name, or a leftover met
// without the lock, stays, and the version takes another name.
TEST_F(PosixPageStoreTest, LeftoversGoUnderTheLockAndSquattersStay) {
  CurrentDirectory inBox(box.root());
  const std::string leftover = "info/.page.htm.boardbook2html-new";
  struct Case {
    const char* what;
    bool locked;
    bool directory;
    bool stays;
  };
  const Case cases[] = {
      {"a leftover under the lock", true, false, false},
      {"a leftover without the lock", false, false, true},
      {"a directory of that name", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.Write("info/page.htm", "old");
    if (c.directory) {
      box.MakeDirectory(leftover);
    } else {
      box.Write(leftover, "left by a killed run");
    }
    std::unique_ptr<RunLock> lock;
    if (c.locked) lock = store->LockMailbox();
    Committed("info/page.htm", {"new"});
    ExpectCommitted();
    lock.reset();
    EXPECT_EQ(box.Read("info/page.htm"), "new");
    EXPECT_EQ(box.Exists(leftover), c.stays);
    std::vector<std::string> files = {"info/page.htm"};
    if (c.stays && !c.directory) files.insert(files.begin(), leftover);
    EXPECT_EQ(box.Files(), files);
    std::filesystem::remove_all(box.PathOf(leftover));
  }
}

// A run marks the mailbox before it creates its first version and removes
// the mark once none of its versions can be left: after the commit, or
// after a rollback that removed them. A run that finds the mark removes the
// leftovers beside every page it goes to, changed or not, and the mark
// once it went everywhere; a run after a complete one looks for none.
TEST_F(PosixPageStoreTest, TheRunAfterAKilledOneRemovesItsLeftovers) {
  CurrentDirectory inBox(box.root());
  const std::vector<std::string> leftovers = {
      "info/.bulletin.htm.boardbook2html-new",
      "info/a/.list.htm.0123456789abcdef.boardbook2html-new",
      "info/b/.LIST.HTM.boardbook2html-new",
  };
  const auto killedRun = [&] {
    for (const std::string& leftover : leftovers) {
      box.Write(leftover, "left by a killed run");
    }
  };
  const auto pagesOnly = [&](std::vector<std::string> files) {
    EXPECT_EQ(box.Files(), files);
  };
  box.Write("info/bulletin.htm", "index");
  box.Write("info/a/list.htm", "page");
  box.MakeDirectory("info/b");
  box.Write("info/other.htm", "not ours");
  box.Write("info/.other.htm.x.boardbook2html-new", "not ours either");

  // No mark: the leftovers beside pages that stay as they are stay too.
  killedRun();
  {
    auto lock = store->LockMailbox();
    Committed("info/bulletin.htm", {"index"});
    Committed("info/a/list.htm", {"page"});
    ExpectCommitted();
  }
  EXPECT_EQ(box.Files().size(), 7u);
  EXPECT_FALSE(box.Exists(kMark));

  // With the mark: they go, wherever the run goes, and so does the mark.
  box.Write(kMark, "");
  {
    auto lock = store->LockMailbox();
    Committed("info/bulletin.htm", {"index"});
    Committed("info/a/list.htm", {"page"});
    EXPECT_EQ(FailureCodeOf([&] { store->Delete(Dos("info/b/list.htm")); }),
              53);
    ExpectCommitted();
  }
  pagesOnly({"info/.other.htm.x.boardbook2html-new", "info/a/list.htm",
             "info/bulletin.htm", "info/other.htm"});

  // A run stopped before it went everywhere keeps the mark.
  killedRun();
  box.Write(kMark, "");
  {
    auto lock = store->LockMailbox();
    Committed("info/bulletin.htm", {"changed, then rolled back"});
    store->Rollback();
  }
  EXPECT_TRUE(box.Exists(kMark));
  EXPECT_FALSE(box.Exists(leftovers[0]));
  EXPECT_TRUE(box.Exists(leftovers[1]));

  // Its own mark goes with a run that changed pages, after its commit and
  // after its rollback.
  std::filesystem::remove(box.PathOf(kMark));
  for (const bool commit : {true, false}) {
    auto lock = store->LockMailbox();
    Committed("info/other.htm", {commit ? "changed" : "changed, not kept"});
    EXPECT_TRUE(box.Exists(kMark));
    if (commit) {
      ExpectCommitted();
    } else {
      store->Rollback();
    }
    EXPECT_FALSE(box.Exists(kMark));
  }
  EXPECT_EQ(box.Read("info/other.htm"), "changed");
}

// A dry run writes and compares its versions as a real one does, and knows
// what its commit would change, but nothing shows in the tree: no file is
// created, renamed or removed, no directory changes, and the mark of an
// earlier run that did not finish stays.
TEST_F(PosixPageStoreTest, ADryRunChangesNothingAndKnowsWhatItWouldChange) {
  CurrentDirectory inBox(box.root());
  const std::string big(200000, 'x');
  box.Write("info/changed.htm", big);
  box.Write("info/same.htm", "same");
  box.Write("info/gone.htm", "gone");
  box.Write("info/.same.htm.boardbook2html-new", "left by a killed run");
  box.Write(kMark, "");
  const auto snapshot = [&] {
    std::vector<std::string> files;
    for (const std::string& file : box.Files()) {
      const struct stat status = StatusOf(file);
      files.push_back(file + " " + std::to_string(status.st_ino) + " " +
                      std::to_string(status.st_mtim.tv_nsec) + " " +
                      *box.Read(file));
    }
    const struct stat directory = StatusOf("info");
    files.push_back(std::to_string(directory.st_mtim.tv_sec) + "." +
                    std::to_string(directory.st_mtim.tv_nsec));
    return files;
  };
  const std::vector<std::string> before = snapshot();
  TreeLog log;
  log.Watch(box, "info");
  log.Watch(box, ".");

  PosixPageStore dry(lookup, openFiles, Publication::kDryRun);
  auto lock = dry.LockMailbox();
  for (const auto& [page, bytes] :
       std::vector<std::pair<std::string, std::string>>{
           {"info/changed.htm", big.substr(0, 150000) + "y"},
           {"info/same.htm", "same"},
           {"info/new.htm", "new"}}) {
    PageVersion version = dry.Begin(Dos(page));
    auto stream = version.OpenStream(StreamStart::kBeginning);
    stream->Write(bytes.data(), bytes.size());
    stream->Close();
    version.Commit();
  }
  dry.Delete(Dos("info/gone.htm"));
  std::vector<std::string> changes;
  for (const PageChange& change : dry.Changes()) {
    const char* const kinds[] = {"create ", "replace ", "delete "};
    changes.push_back(kinds[static_cast<int>(change.kind)] +
                      change.page.substr(0, change.page.find(' ')));
  }
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "replace " + Dos("info/changed.htm"),
                         "create " + Dos("info/new.htm"),
                         "delete " + Dos("info/gone.htm")}));
  EXPECT_TRUE(dry.Commit().empty());
  lock.reset();

  EXPECT_EQ(log.Take(), std::vector<std::string>{});
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace boardbook
