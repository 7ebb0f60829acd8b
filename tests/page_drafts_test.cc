// The publication of a page: its new version stays unseen until it is
// published and committed, replaces the page whole with the page's
// permission bits, leaves an unchanged page untouched and leaves nothing
// behind when it is discarded.
#include "platform/page_drafts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "mailbox_fixture.h"
#include "platform/dos_path.h"
#include "platform/path_lookup.h"
#include "text/failure.h"

namespace boardbook {
namespace {

using testing::Mailbox;

// The user the tests write drafts as: the one running them.
const RunningUser kUser{geteuid(), getegid()};

class PageDraftsTest : public ::testing::Test {
 protected:
  // The DOS-style spelling of a path below the scratch root.
  std::string Dos(const std::string& relative) const {
    std::string path = box.root() + "/" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  FoundEntry Find(const std::string& relative) {
    const std::string dosPath = Dos(relative);
    return lookup.Find(ParseDosPath(dosPath), dosPath, FinalLink::kFollow);
  }

  // Begins the draft of `relative`, writes `pieces` into it one write each
  // and closes the stream.
  void Draft(const std::string& relative,
             std::initializer_list<std::string_view> pieces) {
    auto stream = drafts->Begin(Dos(relative), Find(relative), kUser);
    for (const std::string_view piece : pieces) {
      stream->Write(piece.data(), piece.size());
    }
    stream->Close();
  }

  void Publish(const std::string& relative) { drafts->Publish(Dos(relative)); }

  struct stat StatusOf(const std::string& relative) const {
    struct stat status {};
    EXPECT_EQ(stat(box.PathOf(relative).c_str(), &status), 0) << relative;
    return status;
  }

  Mailbox box;
  PathLookup lookup;
  std::optional<PageDrafts> drafts{std::in_place, lookup};
};

TEST_F(PageDraftsTest, APublishedDraftReplacesThePageAtCommitAndKeepsItsMode) {
  box.Write("info/page.htm", "old content");
  ASSERT_EQ(chmod(box.PathOf("info/page.htm").c_str(), 0604), 0);

  Draft("info/page.htm", {"new"});
  EXPECT_TRUE(drafts->Has(Dos("info/page.htm")));
  auto more = drafts->Reopen(Dos("info/page.htm"));
  more->Write(" and more", 9);
  more->Close();
  Publish("info/page.htm");
  EXPECT_FALSE(drafts->Has(Dos("info/page.htm")));
  EXPECT_TRUE(drafts->IsWaiting(Dos("info/page.htm"), Find("info/PAGE.HTM")));
  EXPECT_EQ(box.Read("info/page.htm"), "old content");

  for (const Failure& f : drafts->Commit()) ADD_FAILURE() << f.what();
  EXPECT_FALSE(drafts->IsWaiting(Dos("info/page.htm"), Find("info/page.htm")));
  EXPECT_EQ(box.Read("info/page.htm"), "new and more");
  EXPECT_EQ(StatusOf("info/page.htm").st_mode & 07777, 0604u);
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

// The comparison runs in step with the writes, through a buffer smaller
// than the page: a page equal to its draft keeps its inode and time stamp,
// and any difference, wherever it lies, gives the whole new content.
TEST_F(PageDraftsTest, AnUnchangedPageIsLeftAloneAndAChangedOneReplaced) {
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
    auto stream =
        drafts->Begin(Dos("info/page.htm"), Find("info/page.htm"), kUser);
    std::string expected;
    for (const std::string& piece : c.pieces) {
      stream->Write(piece.data(), piece.size());
      expected += piece;
    }
    stream->Close();
    // Nothing is created while the draft still matches.
    if (c.unchanged) {
      EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
    }
    Publish("info/page.htm");
    EXPECT_TRUE(drafts->Commit().empty());

    EXPECT_TRUE(box.Read("info/page.htm") == expected);
    const struct stat after = StatusOf("info/page.htm");
    EXPECT_EQ(after.st_ino == before.st_ino, c.unchanged);
    if (c.unchanged) {
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
  }
}

// Enough pages that the disk is asked to write them out while more are
// written: every one takes its place at Commit.
TEST_F(PageDraftsTest, ManyPagesTakeTheirPlacesTogether) {
  const std::size_t count = PageDrafts::kFlushAhead * 2 + 1;
  box.MakeDirectory("info");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string page = "info/page" + std::to_string(i) + ".htm";
    Draft(page, {"page " + std::to_string(i)});
    Publish(page);
  }
  EXPECT_EQ(box.Files().size(), count);  // the new versions, not yet pages
  EXPECT_FALSE(box.Exists("info/page0.htm"));
  EXPECT_TRUE(drafts->Commit().empty());
  const std::vector<std::string> files = box.Files();
  ASSERT_EQ(files.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string page = "info/page" + std::to_string(i) + ".htm";
    EXPECT_EQ(box.Read(page), "page " + std::to_string(i)) << page;
  }
}

// Appending starts at a Ctrl-Z near the end of what the draft holds, while
// the draft still matches the page as well as after it differs.
TEST_F(PageDraftsTest, AppendingToADraftStartsAtItsEndMark) {
  box.Write("info/page.htm", "head\x1aold");
  Draft("info/page.htm", {"head\x1a"});
  auto more = drafts->Reopen(Dos("info/page.htm"));
  more->Write("X", 1);
  more->Close();
  more = drafts->Reopen(Dos("info/page.htm"));
  more->Write("\x1aY", 2);
  more->Close();
  more = drafts->Reopen(Dos("info/page.htm"));
  more->Write("Z", 1);
  more->Close();
  Publish("info/page.htm");
  EXPECT_TRUE(drafts->Commit().empty());
  EXPECT_EQ(box.Read("info/page.htm"), "headXZY");
}

TEST_F(PageDraftsTest, DiscardedDraftsLeaveThePageAndNoFile) {
  box.Write("info/page.htm", "old");
  Draft("info/page.htm", {"discarded"});
  drafts->Discard(Dos("info/page.htm"));
  EXPECT_FALSE(drafts->Has(Dos("info/page.htm")));
  // Destroyed with drafts still open and a version waiting, which are
  // discarded with it.
  Draft("info/page.htm", {"lost"});
  Draft("info/new.htm", {"lost too"});
  Draft("info/waiting.htm", {"lost as well"});
  Publish("info/waiting.htm");
  drafts.reset();
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

TEST_F(PageDraftsTest, AStreamStillOpenIsNoPage) {
  box.Write("info/page.htm", "old");
  auto stream =
      drafts->Begin(Dos("info/page.htm"), Find("info/page.htm"), kUser);
  stream->Write("new", 3);
  EXPECT_THROW(drafts->CheckNoStreamOpen(Dos("info/page.htm")), Failure);
  EXPECT_THROW(Publish("info/page.htm"), Failure);
  stream.reset();
  EXPECT_TRUE(drafts->Commit().empty());
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

// A page that is not there yet is the same page in any letter case; one that
// is there is the entry found.
TEST_F(PageDraftsTest, APageOfADraftIsFoundInAnyLetterCase) {
  box.Write("info/old.htm", "old");
  Draft("info/new.htm", {"new"});
  Draft("info/old.htm", {"new"});
  EXPECT_TRUE(drafts->IsPageOfADraft(Find("info/NEW.HTM")));
  EXPECT_TRUE(drafts->IsPageOfADraft(Find("info/old.htm")));
  EXPECT_FALSE(drafts->IsPageOfADraft(Find("info/other.htm")));
}

// Under the lock, a regular file of the new version's name is the leftover
// of a killed run and goes; anything else of that name, or a leftover met
// without the lock, stays, and the version takes another name.
TEST_F(PageDraftsTest, LeftoversGoUnderTheLockAndSquattersStay) {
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
    drafts->SetLocked(c.locked);
    Draft("info/page.htm", {"new"});
    Publish("info/page.htm");
    EXPECT_TRUE(drafts->Commit().empty());
    EXPECT_EQ(box.Read("info/page.htm"), "new");
    EXPECT_EQ(box.Exists(leftover), c.stays);
    std::vector<std::string> files = {"info/page.htm"};
    if (c.stays && !c.directory) files.insert(files.begin(), leftover);
    EXPECT_EQ(box.Files(), files);
    std::filesystem::remove_all(box.PathOf(leftover));
  }
  box.Write("info/.gone.htm.boardbook2html-new", "left by a killed run");
  drafts->RemoveLeftover(*Find("info/gone.htm").directory, "gone.htm");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

// A version that is no longer where it was put when its turn comes keeps
// the page as it was, and Commit says so.
TEST_F(PageDraftsTest, AVersionThatCannotTakeItsPlaceKeepsThePage) {
  box.Write("info/page.htm", "old");
  Draft("info/page.htm", {"new"});
  Publish("info/page.htm");
  std::filesystem::remove(box.PathOf("info/.page.htm.boardbook2html-new"));
  const std::vector<Failure> failures = drafts->Commit();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(std::string(failures[0].what()).find("page.htm"),
            std::string::npos);
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_TRUE(drafts->Commit().empty());
}

// A version whose directory was swapped for a symbolic link while it waited
// is not put in place through the link: the directory is found again as the
// lookup finds it and must be the one the version was written in. The files
// behind the link stay as they were, and so does the page.
TEST_F(PageDraftsTest, AWaitingVersionIsNeverPutInPlaceThroughASwappedDirectory) {
  box.Write("info/sub/page.htm", "old");
  box.Write("decoy/page.htm", "decoy page");
  box.Write("decoy/.page.htm.boardbook2html-new", "decoy version");
  box.MakeDirectory("other");
  Draft("info/sub/page.htm", {"new"});
  Publish("info/sub/page.htm");
  // The lookup keeps another path's directories; the page's is let go.
  Find("other/page.htm");
  std::filesystem::rename(box.PathOf("info/sub"), box.PathOf("info/moved"));
  std::filesystem::create_directory_symlink("../decoy", box.PathOf("info/sub"));

  const std::vector<Failure> failures = drafts->Commit();

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(std::string(failures[0].what()).find("page.htm"),
            std::string::npos);
  EXPECT_EQ(box.Read("decoy/page.htm"), "decoy page");
  EXPECT_EQ(box.Read("decoy/.page.htm.boardbook2html-new"), "decoy version");
  EXPECT_EQ(box.Read("info/moved/page.htm"), "old");
}

}  // namespace
}  // namespace boardbook
