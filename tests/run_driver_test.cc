// The run driver in process, on files in memory: the order in which its
// commit publishes the pages, and runs that end as failures.
#include "run/run_driver.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <vector>
#include <sstream>

#include "support/fake_account_host.h"
#include "support/memory_env.h"
#include "support/memory_page_store.h"
#include "support/pages.h"

namespace boardbook::testing {
namespace {

// Goes into both the run's options and the expected head of the index page, so the two agree only
// while they share this string.
constexpr char kHomepage[] = "http://localhost/";

// Never stops the walk.
// Never stops the walk. The stop signals that its holds give, one a hold,
// are the signals that came after the last poll.
class QuietKeyboard final : public Keyboard {
 public:
  std::vector<int> lateSignals;

  KeyPoll Poll() override { return KeyPoll::kNothing; }
  int StopSignal() const override { return 0; }
  int HoldStopSignals() override {
    if (lateSignals.empty()) return 0;
    const int signalNumber = lateSignals.front();
    lateSignals.erase(lateSignals.begin());
    return signalNumber;
  }
};

// Runs out of memory when `listWithoutMemory` is opened.
class OutOfMemoryEnv final : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::string listWithoutMemory;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override {
    if (dosPath == listWithoutMemory) throw std::bad_alloc();
    return EnvWrapper::OpenForReading(dosPath);
  }
};

// Runs out of memory when the version of `pageWithoutMemory` is written.
class OutOfMemoryStore final : public PageStoreWrapper {
 public:
  using PageStoreWrapper::PageStoreWrapper;
  std::string pageWithoutMemory;

  PageVersion Begin(std::string_view dosPath) override {
    PageVersion version = PageStoreWrapper::Begin(dosPath);
    if (dosPath != pageWithoutMemory) return version;
    return PageVersion(std::make_unique<NoRoomDraft>(std::move(version)));
  }

 private:
  class NoRoomDraft final : public PageDraftWrapper {
   public:
    using PageDraftWrapper::PageDraftWrapper;
    std::unique_ptr<WritableFile> OpenStream(StreamStart) override {
      return std::make_unique<NoRoomFile>();
    }
  };
  class NoRoomFile final : public WritableFile {
   public:
    void Write(const char*, std::size_t) override { throw std::bad_alloc(); }
    void Close() override {}
  };
};

class RunDriverTest : public ::testing::Test {
 protected:
  RunDriverTest() : consoleFd_(memfd_create("console", 0)) {
    MemoryEnv& box = files;
    box.files["init.bcm"] =
        CrLf({"INFOPATH info", "BOXADDRESS db0tst", "BOXHEADER Box"});
    box.files["BULLETIN.BCM"] = CrLf({"FIRST", "BIG", "LAST"});
    for (const char* board : {"FIRST", "BIG", "LAST"}) {
      box.files["INFO\\" + std::string(board) + "\\list.bcm"] =
          CrLf({"9C1FTE1"});
    }
    box.files["INFO\\BIG\\list.htm"] = "the page of the run before";
  }
  ~RunDriverTest() override { close(consoleFd_); }

  ExitStatus Run() {
    Console console(consoleFd_);
    FakeAccountHost accounts;
    accounts.identity.effectiveUid = 1000;  // no switch
    return RunConverter(env, pages, console, keyboard, accounts,
                        {configFile, false, kHomepage}, {}, diagnostics,
                        figures);
  }

  // What the run wrote on the console.
  std::string ConsoleText() const {
    std::string text;
    char buffer[4096];
    ssize_t count;
    // Reading by offset from 0 gets the whole text although the run's writes have moved the
    // descriptor's position, and leaves that position alone. A count of 0 at the end, or -1 on an
    // error, ends the loop.
    for (off_t at = 0;
         (count = pread(consoleFd_, buffer, sizeof buffer, at)) > 0;
         at += count) {
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }

  RunFigures figures;
  QuietKeyboard keyboard;
  std::string configFile = "/etc/none.conf";
  MemoryEnv files;
  MemoryPageStore store{files};
  OutOfMemoryEnv env{files};
  OutOfMemoryStore pages{store};
  std::ostringstream diagnostics;

 private:
  int consoleFd_;
};

// Out of memory ends the run as a failure, which changes no page.
TEST_F(RunDriverTest, OutOfMemoryEndsTheRunAsAFailure) {
  files.files["INFO\\bulletin.htm"] = "the index of the run before";
  for (const bool whileWritingThePage : {false, true}) {
    SCOPED_TRACE(whileWritingThePage ? "writing BIG's page" : "opening BIG's list");
    env.listWithoutMemory = whileWritingThePage ? "" : "INFO\\BIG\\list.bcm";
    pages.pageWithoutMemory = whileWritingThePage ? "INFO\\BIG\\list.htm" : "";
    diagnostics.str("");

    EXPECT_EQ(Run(), kExitFailure);

    EXPECT_EQ(diagnostics.str(), "boardbook2html: out of memory\n");
    EXPECT_EQ(files.files["INFO\\bulletin.htm"], "the index of the run before");
    EXPECT_EQ(files.files["INFO\\BIG\\list.htm"], "the page of the run before");
    EXPECT_EQ(files.files.count("INFO\\FIRST\\list.htm"), 0u);
    EXPECT_TRUE(store.log().empty());
    EXPECT_EQ(files.openFiles(), 0);
  }
}

// The commit puts the new board pages in place first, in the order of the
// walk, then the index page that links them, then deletes the pages of
// boards that lost theirs, which the old index page linked till then.
TEST_F(RunDriverTest, TheIndexPageTakesItsPlaceAfterItsPagesAndBeforeDeletions) {
  files.files["BULLETIN.BCM"] = CrLf({"FIRST", "GONE", "BIG", "LAST"});
  files.files["INFO\\GONE\\list.htm"] = "the page of a board now empty";
  files.files["INFO\\GONE\\list.bcm"] = "";

  EXPECT_EQ(Run(), kExitSuccess);

  EXPECT_EQ(store.log(), (std::vector<std::string>{
                             "replace INFO\\FIRST\\list.htm",
                             "replace INFO\\BIG\\list.htm",
                             "replace INFO\\LAST\\list.htm",
                             "replace INFO\\bulletin.htm",
                             "delete INFO\\GONE\\list.htm",
                         }));
  EXPECT_EQ(diagnostics.str(), "");
}

// With feeds, each board's feed takes its place right after its page, and
// the mailbox's right before the index page; a board that lost its page
// loses its feed with it.
TEST_F(RunDriverTest, FeedsTakeTheirPlacesBesideTheirPages) {
  configFile = "/etc/feeds.conf";
  files.files[configFile] = "FEED 5\nBASEURL http://box/boards/\n";
  files.files["BULLETIN.BCM"] = CrLf({"FIRST", "GONE", "BIG"});
  files.files["INFO\\GONE\\list.atom"] = "the feed of a board now empty";
  files.files["INFO\\GONE\\list.bcm"] = "";

  EXPECT_EQ(Run(), kExitSuccess);

  EXPECT_EQ(store.log(), (std::vector<std::string>{
                             "replace INFO\\FIRST\\list.htm",
                             "replace INFO\\FIRST\\list.atom",
                             "replace INFO\\BIG\\list.htm",
                             "replace INFO\\BIG\\list.atom",
                             "replace INFO\\bulletin.atom",
                             "replace INFO\\bulletin.htm",
                             "delete INFO\\GONE\\list.atom",
                         }));
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_NE(files.files["INFO\\bulletin.htm"].find(
                "<link rel=\"alternate\" type=\"application/atom+xml\" "
                "href=\"bulletin.atom\">\r\n"),
            std::string::npos);
}

// The mailbox's feed is a page of the run like the index page: when it
// cannot be written, the run changes no page.
TEST_F(RunDriverTest, AMailboxFeedThatCannotBeWrittenChangesNoPage) {
  configFile = "/etc/feeds.conf";
  files.files[configFile] = "FEED 5\nBASEURL http://box/boards/\n";
  store.failingWrites["INFO\\bulletin.atom"] = FailureNumber::kDiskFull;

  EXPECT_EQ(Run(), kExitFailure);

  EXPECT_EQ(diagnostics.str(),
            "boardbook2html: cannot write INFO\\bulletin.atom (error 61: disk "
            "full)\n");
  EXPECT_TRUE(store.log().empty());
  EXPECT_EQ(files.files["INFO\\BIG\\list.htm"], "the page of the run before");
  EXPECT_EQ(files.openFiles(), 0);
}

// The pages take their places before "ok": a page that cannot keeps its
// content, is reported, and the complete walk ends as a failure without
// "ok", while every other page is in place.
TEST_F(RunDriverTest, APageThatCannotTakeItsPlaceEndsTheRunWithoutOk) {
  store.failingCommits = {"INFO\\BIG\\list.htm"};

  EXPECT_EQ(Run(), kExitFailure);

  EXPECT_EQ(diagnostics.str(),
            "boardbook2html: cannot publish INFO\\BIG\\list.htm "
            "(error 61: disk full)\n");
  const std::string console = ConsoleText();
  EXPECT_TRUE(console.ends_with(" 1            LAST\r\n")) << console;
  EXPECT_EQ(console.find("ok\r\n"), std::string::npos) << console;
  EXPECT_EQ(files.files["INFO\\BIG\\list.htm"], "the page of the run before");
  EXPECT_TRUE(files.files["INFO\\LAST\\list.htm"].starts_with(
      PageHead("BOX - List Board LAST")));
  EXPECT_TRUE(files.files["INFO\\bulletin.htm"].ends_with(PageFoot()));
  EXPECT_EQ(files.openFiles(), 0);
}

// A stop signal that comes after the last poll stops the run before its
// commit, which then changes no page; one that comes during the commit
// waits for it, and is told once every page is in place.
TEST_F(RunDriverTest, AStopSignalAfterTheLastPollIsToldAndNeverCutsTheCommit) {
  keyboard.lateSignals = {SIGTERM};
  EXPECT_EQ(Run(), kExitSignalBase + SIGTERM);
  EXPECT_EQ(diagnostics.str(),
            "boardbook2html: stopped by SIGTERM; no page was changed\n");
  EXPECT_TRUE(store.log().empty());
  EXPECT_EQ(files.files["INFO\\BIG\\list.htm"], "the page of the run before");
  EXPECT_EQ(ConsoleText().find("ok\r\n"), std::string::npos);

  diagnostics.str("");
  keyboard.lateSignals = {0, SIGHUP};
  EXPECT_EQ(Run(), kExitSignalBase + SIGHUP);
  EXPECT_EQ(diagnostics.str(),
            "boardbook2html: SIGHUP came while the pages were published; "
            "every page is in place\n");
  EXPECT_EQ(store.log().size(), 4u);
  EXPECT_TRUE(ConsoleText().ends_with("ok\r\n\r\n"));
}

}  // namespace
}  // namespace boardbook::testing
