// The publication of a page: its new version stays unseen until it is
// published whole, keeps the old page's permission bits, and leaves nothing
// behind when it is discarded.
#include "platform/page_drafts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "mailbox_fixture.h"
#include "platform/dos_path.h"
#include "platform/path_lookup.h"
#include "text/failure.h"

namespace boardbook {
namespace {

// The user the tests write drafts as: the one running them.
const RunningUser kUser{geteuid(), getegid()};

using testing::Mailbox;

class PageDraftsTest : public ::testing::Test {
protected:
  // The DOS-style spelling of a path below the scratch root.
  std::string Dos(const std::string &relative) const {
    std::string path = box.root() + "/" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  FoundEntry Find(const std::string &relative) {
    const std::string dosPath = Dos(relative);
    return lookup.Find(ParseDosPath(dosPath), dosPath, FinalLink::kFollow);
  }

  // Begins the draft of `relative`, writes `bytes` into it and closes the
  // stream.
  void Draft(const std::string &relative, std::string_view bytes) {
    auto stream = drafts->Begin(Dos(relative), Find(relative), kUser);
    stream->Write(bytes.data(), bytes.size());
    stream->Close();
  }

  mode_t ModeOf(const std::string &relative) const {
    struct stat status {};
    EXPECT_EQ(stat(box.PathOf(relative).c_str(), &status), 0) << relative;
    return status.st_mode & 07777;
  }

  Mailbox box;
  PathLookup lookup;
  std::optional<PageDrafts> drafts{std::in_place, lookup};
};

TEST_F(PageDraftsTest, APublishedDraftReplacesThePageWholeAndKeepsItsMode) {
  box.Write("info/page.htm", "old content");
  ASSERT_EQ(chmod(box.PathOf("info/page.htm").c_str(), 0604), 0);

  Draft("info/page.htm", "new");
  EXPECT_TRUE(drafts->Has(Dos("info/page.htm")));
  EXPECT_EQ(box.Read("info/page.htm"), "old content");
  auto more = drafts->Reopen(Dos("info/page.htm"));
  more->Write(" and more", 9);
  more->Close();
  EXPECT_EQ(box.Read("info/page.htm"), "old content");

  drafts->Publish(Dos("info/page.htm"));
  EXPECT_FALSE(drafts->Has(Dos("info/page.htm")));
  EXPECT_EQ(box.Read("info/page.htm"), "new and more");
  EXPECT_EQ(ModeOf("info/page.htm"), 0604u);
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

TEST_F(PageDraftsTest, DiscardedDraftsLeaveThePageAndNoFile) {
  box.Write("info/page.htm", "old");
  Draft("info/page.htm", "discarded");
  drafts->Discard(Dos("info/page.htm"));
  EXPECT_FALSE(drafts->Has(Dos("info/page.htm")));
  // Destroyed with drafts still open, which are discarded with it.
  Draft("info/page.htm", "lost");
  Draft("info/new.htm", "lost too");
  drafts.reset();
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

TEST_F(PageDraftsTest, AStreamStillOpenIsNoPage) {
  box.Write("info/page.htm", "old");
  auto stream =
      drafts->Begin(Dos("info/page.htm"), Find("info/page.htm"), kUser);
  EXPECT_THROW(drafts->CheckNoStreamOpen(Dos("info/page.htm")), Failure);
  EXPECT_THROW(drafts->Publish(Dos("info/page.htm")), Failure);
  stream.reset();
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

// A page that is not there yet is the same page in any letter case; one that
// is there is the entry found.
TEST_F(PageDraftsTest, APageOfADraftIsFoundInAnyLetterCase) {
  box.Write("info/old.htm", "old");
  Draft("info/new.htm", "new");
  Draft("info/old.htm", "new");
  EXPECT_TRUE(drafts->IsPageOfADraft(Find("info/NEW.HTM")));
  EXPECT_TRUE(drafts->IsPageOfADraft(Find("info/old.htm")));
  EXPECT_FALSE(drafts->IsPageOfADraft(Find("info/other.htm")));
}

// A draft left beside a page by a run that was killed is replaced by the
// next draft of the page, and removed on its own by RemoveLeftover.
TEST_F(PageDraftsTest, LeftoversOfAKilledRunAreRemoved) {
  box.Write("info/.page.htm.boardbook2html-new", "left by a killed run");
  box.Write("info/.gone.htm.boardbook2html-new", "left by a killed run");
  Draft("info/page.htm", "new");
  drafts->Publish(Dos("info/page.htm"));
  PageDrafts::RemoveLeftover(*Find("info/gone.htm").directory, "gone.htm");
  EXPECT_EQ(box.Read("info/page.htm"), "new");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});
}

} // namespace
} // namespace boardbook
