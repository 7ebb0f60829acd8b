// The board step with feeds, on files in memory: the feed it writes beside
// the page and hands on to the mailbox's, and the feed it drops or keeps
// with the page on every way out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boards/board_page.h"
#include "boards/feeds.h"
#include "page/feed_markup.h"
#include "platform/code_page.h"
#include "support/memory_env.h"
#include "support/memory_page_store.h"
#include "support/pages.h"
#include "text/failure.h"

namespace boardbook::testing {
namespace {

// One hour east of UTC, all year.
class OneHourEast final : public TimeZone {
 public:
  std::int32_t OffsetAt(std::int64_t) const override { return 3600; }
};

// Versions of `failingCommit` cannot be completed: Commit throws Failure
// 61, as when the last of their bytes find no room on the disk.
class CommitFailingStore final : public PageStoreWrapper {
 public:
  using PageStoreWrapper::PageStoreWrapper;
  std::string failingCommit;

  PageVersion Begin(std::string_view dosPath) override {
    PageVersion version = PageStoreWrapper::Begin(dosPath);
    if (dosPath != failingCommit) return version;
    return PageVersion(std::make_unique<FailingDraft>(std::move(version)));
  }

 private:
  class FailingDraft final : public PageDraftWrapper {
   public:
    using PageDraftWrapper::PageDraftWrapper;
    void Commit() override {
      throw Failure(FailureNumber::kDiskFull, "no room for the feed");
    }
  };
};

const std::string kOldest =
    ListLine("9C1FTE1", "DL1ABC", "ALL", "DB0ABC", "7", "Oldest & <first>");
const std::string kUndated =
    ListLine("90A0001", "DL1ABC", "ALL", "DB0ABC", "7", "Month 0");
const std::string kNewest =
    ListLine("KC3NTT5", "DK2XY", "ALL", "DB0XYZ", "12", "Newest");
const std::string kMiddle =
    ListLine("A1A0000", "DK2XY", "SAT", "DB0XYZ", "3", "Middle");

const char kPagePath[] = "INFO\\ALL\\SUB\\list.htm";
const char kFeedPath[] = "INFO\\ALL\\SUB\\list.atom";

class BoardFeedTest : public ::testing::Test {
 protected:
  BoardFeedTest()
      : feeds({2, "http://box/boards/", std::make_shared<OneHourEast>(),
               FeedEncoding(LoadCodePage("437")), "DB0TST BOX"}) {
    env.files["INFO\\ALL\\SUB\\list.bcm"] =
        CrLf({kOldest, kUndated, kNewest, kMiddle});
    env.spellings[kPagePath] = "INFO\\all\\Sub\\list.htm";
    env.spellings[kFeedPath] = "INFO\\all\\Sub\\LIST.ATOM";
  }

  // Runs the step for ALL\SUB with feeds; it must leave nothing open. Its
  // page and feed then take their places, as at the end of a run.
  void Step() {
    entry = BoardEntry();
    entry.entryLevel = 2;
    entry.boardPath = "ALL\\SUB";
    BoardStep(
        env, pages, "INFO", "BOX", pageStream, PageEncoding(), pageTitle, entry,
        [this](const std::string& warning) { warnings.push_back(warning); },
        &feeds);
    EXPECT_FALSE(pageStream.IsOpen());
    EXPECT_EQ(env.openFiles(), 0);
    EXPECT_TRUE(store.drafts().empty());
    EXPECT_TRUE(pages.Commit().empty());
  }

  MemoryEnv env;
  MemoryPageStore store{env};
  CommitFailingStore pages{store};
  Feeds feeds;
  TextWriter pageStream;
  Text pageTitle;
  BoardEntry entry;
  std::vector<std::string> warnings;
};

// The entry of a feed for `line` of the list of ALL\SUB, on disk all\Sub,
// written at `updated`; `board` is given in the mailbox's feed.
std::string Entry(std::string_view title, std::string_view code,
                  std::string_view updated, std::string_view content,
                  bool mailbox = false) {
  return CrLf({"<entry>",
               "<title>" + std::string(mailbox ? "ALL\\SUB: " : "") +
                   std::string(title) + "</title>",
               "<link href=\"http://box/boards/all/Sub/" + std::string(code) +
                   "\"/>",
               "<id>http://box/boards/ALL/SUB/" + std::string(code) + "</id>",
               "<updated>" + std::string(updated) + "</updated>"}) +
         (mailbox ? CrLf({"<category term=\"ALL\\SUB\"/>"}) : "") +
         CrLf({"<content type=\"text\">" + std::string(content) + "</content>",
               "</entry>"});
}

// The feed's head links its page and itself as the host spells them; its
// ids are the board index's names. The entries are the two newest of the
// list, the undated one left out with a warning, and they join the
// mailbox's feed.
TEST_F(BoardFeedTest, TheFeedOfTheNewestFollowsThePageAndJoinsTheMailboxs) {
  Step();

  EXPECT_EQ(store.log(),
            (std::vector<std::string>{"replace " + std::string(kPagePath),
                                      "replace " + std::string(kFeedPath)}));
  EXPECT_EQ(entry.boardStatus, "");
  EXPECT_EQ(entry.listedLevel, 2);
  EXPECT_EQ(entry.countText, "4");
  const std::string page = env.files[kPagePath];
  EXPECT_TRUE(page.starts_with(CrLf(
      {"<HTML>", "<HEAD>", "<TITLE>BOX - List Board ALL\\SUB</TITLE>",
       R"(<link rel="alternate" type="application/atom+xml" href="LIST.ATOM">)",
       "</HEAD>"})))
      << page;
  // Its four columns as the page shows them, two blanks between them.
  const auto content = [](std::string_view reader, std::string_view size) {
    return Padded("DK2XY", 6) + "  " + Padded(reader, 13) + "  " +
           Padded("DB0XYZ", 12) + "  " + Padded(size, 3);
  };
  const std::string newestContent = content("ALL", "12");
  const std::string middleContent = content("SAT", "3");
  EXPECT_EQ(
      env.files[kFeedPath],
      CrLf(
          {R"(<?xml version="1.0" encoding="utf-8"?>)",
           R"(<feed xmlns="http://www.w3.org/2005/Atom">)",
           "<title>BOX - List Board ALL\\SUB</title>",
           "<author><name>DB0TST BOX</name></author>",
           "<id>http://box/boards/ALL/SUB/list.atom</id>",
           "<updated>2010-12-03T23:59:56+01:00</updated>",
           R"(<link rel="alternate" type="text/html" href="http://box/boards/all/Sub/list.htm"/>)",
           R"(<link rel="self" type="application/atom+xml" href="http://box/boards/all/Sub/LIST.ATOM"/>)"}) +
          Entry("Newest", "KC3NTT5", "2010-12-03T23:59:56+01:00",
                newestContent) +
          Entry("Middle", "A1A0000", "2000-01-10T00:00:00+01:00",
                middleContent) +
          CrLf({"</feed>"}));
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "board ALL\\SUB: 1 message left out of the feeds: its message "
                "code is no real date and time"}));

  PageVersion mailbox = feeds.WriteMailboxFeed(
      pages, pageStream, "INFO\\bulletin.atom", "DB0TST BOX - Bulletins",
      {"bulletin.htm", "bulletin.atom"});
  mailbox.Commit();
  EXPECT_TRUE(pages.Commit().empty());
  const std::string mailboxFeed = env.files["INFO\\bulletin.atom"];
  EXPECT_TRUE(mailboxFeed.ends_with(
      Entry("Newest", "KC3NTT5", "2010-12-03T23:59:56+01:00", newestContent,
            true) +
      Entry("Middle", "A1A0000", "2000-01-10T00:00:00+01:00", middleContent,
            true) +
      CrLf({"</feed>"})))
      << mailboxFeed;
}

// A board without a page has no feed: a failure of its input, or an empty
// list, takes both away. A failure to write either keeps both as they
// were; only a feed that cannot follow a page already committed lets the
// page go on without it.
TEST_F(BoardFeedTest, TheFeedGoesAndStaysWithItsPage) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* status;
    int listedLevel;
    std::vector<std::string> log;
  };
  const std::string replacePage = "replace " + std::string(kPagePath);
  const std::string deletePage = "delete " + std::string(kPagePath);
  const std::string deleteFeed = "delete " + std::string(kFeedPath);
  const Case cases[] = {
      {"missing list",
       [this] { env.files.erase("INFO\\ALL\\SUB\\list.bcm"); },
       "   error 53",
       0,
       {deletePage, deleteFeed}},
      {"empty list",
       [this] { env.files["INFO\\ALL\\SUB\\list.bcm"] = ""; },
       "",
       0,
       {deletePage, deleteFeed}},
      {"a bad line",
       [this] {
         env.files["INFO\\ALL\\SUB\\list.bcm"] = CrLf({kNewest, "9C1F"});
       },
       "   error 5",
       0,
       {deletePage, deleteFeed}},
      {"the page cannot be written",
       [this] { store.failingWrites[kPagePath] = FailureNumber::kDiskFull; },
       "   error 61",
       0,
       {}},
      {"the feed cannot be written",
       [this] { store.failingWrites[kFeedPath] = FailureNumber::kDiskFull; },
       "   error 61",
       0,
       {}},
      {"the feed may not be written",
       [this] { store.readOnly.insert(kFeedPath); },
       "   error 75",
       0,
       {}},
      {"the feed cannot be completed after the page",
       [this] { pages.failingCommit = kFeedPath; },
       "   error 61",
       2,
       {replacePage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.files[kPagePath] = "the page of the run before";
    env.files[kFeedPath] = "the feed of the run before";
    c.prepare();
    const std::size_t logged = store.log().size();

    Step();

    EXPECT_EQ(entry.boardStatus, c.status);
    EXPECT_EQ(entry.listedLevel, c.listedLevel);
    EXPECT_EQ(std::vector<std::string>(store.log().begin() + logged,
                                       store.log().end()),
              c.log);
    if (c.log.empty()) {
      EXPECT_EQ(env.files[kPagePath], "the page of the run before");
    }
    if (c.log.size() < 2) {
      EXPECT_EQ(env.files[kFeedPath], "the feed of the run before");
    }
    env.files["INFO\\ALL\\SUB\\list.bcm"] =
        CrLf({kOldest, kUndated, kNewest, kMiddle});
    store.failingWrites.clear();
    store.readOnly.clear();
    pages.failingCommit.clear();
  }
}

}  // namespace
}  // namespace boardbook::testing
