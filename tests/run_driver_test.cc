// The run driver in process, on files in memory: a run that runs out of
// memory ends as a failure, with its pages closed and the index page
// published as far as it was written.
#include "run/run_driver.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <new>
#include <sstream>

#include "support/fake_account_host.h"
#include "support/memory_env.h"
#include "support/pages.h"

namespace boardbook::testing {
namespace {

constexpr char kHomepage[] = "http://localhost/";

// Never stops the walk.
class QuietKeyboard final : public Keyboard {
 public:
  KeyPoll Poll() override { return KeyPoll::kNothing; }
  int StopSignal() const override { return 0; }
  int HoldStopSignals() override { return 0; }
};

// A MemoryEnv that runs out of memory when `listWithoutMemory` is opened, or
// when `pageWithoutMemory` is written.
class OutOfMemoryEnv final : public Env {
 public:
  MemoryEnv files;
  std::string listWithoutMemory;
  std::string pageWithoutMemory;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override {
    if (dosPath == listWithoutMemory) throw std::bad_alloc();
    return files.OpenForReading(dosPath);
  }
  std::unique_ptr<WritableFile> OpenForWriting(std::string_view dosPath,
                                               WriteMode mode) override {
    std::unique_ptr<WritableFile> file = files.OpenForWriting(dosPath, mode);
    if (dosPath != pageWithoutMemory) return file;
    return std::make_unique<NoRoomFile>(std::move(file));
  }
  std::unique_ptr<RunLock> LockWorkingDirectory() override {
    return files.LockWorkingDirectory();
  }
  void Publish(std::string_view dosPath) override { files.Publish(dosPath); }
  void Discard(std::string_view dosPath) override { files.Discard(dosPath); }
  std::vector<Failure> Commit() override { return files.Commit(); }
  void Delete(std::string_view dosPath) override { files.Delete(dosPath); }
  std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) override {
    return files.OpenHostFile(hostPath);
  }
  Text SpellingOnHost(std::string_view dosPath, std::size_t from) override {
    return files.SpellingOnHost(dosPath, from);
  }

 private:
  class NoRoomFile final : public WritableFile {
   public:
    explicit NoRoomFile(std::unique_ptr<WritableFile> file)
        : file_(std::move(file)) {}
    void Write(const char*, std::size_t) override { throw std::bad_alloc(); }
    void Close() override { file_->Close(); }

   private:
    std::unique_ptr<WritableFile> file_;
  };
};

class RunDriverTest : public ::testing::Test {
 protected:
  RunDriverTest() : consoleFd_(memfd_create("console", 0)) {
    MemoryEnv& box = env.files;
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
    QuietKeyboard keyboard;
    FakeAccountHost accounts;
    accounts.identity.effectiveUid = 1000;  // no switch
    return RunConverter(env, console, keyboard, accounts,
                        {"/etc/none.conf", false, kHomepage}, std::nullopt,
                        diagnostics);
  }

  // What the run wrote on the console.
  std::string ConsoleText() const {
    std::string text;
    char buffer[4096];
    ssize_t count;
    for (off_t at = 0;
         (count = pread(consoleFd_, buffer, sizeof buffer, at)) > 0;
         at += count) {
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }

  OutOfMemoryEnv env;
  std::ostringstream diagnostics;

 private:
  int consoleFd_;
};

TEST_F(RunDriverTest, OutOfMemoryEndsTheRunAsAFailure) {
  const std::string head = PageHead("DB0TST BOX - Bulletins") +
                           HomepageBlock(kHomepage) +
                           CrLf({ListedBoardEntry("FIRST", "FIRST")});
  for (const bool whileWritingThePage : {false, true}) {
    SCOPED_TRACE(whileWritingThePage ? "writing BIG's page" : "opening BIG's list");
    env.files.files.erase("INFO\\bulletin.htm");
    env.listWithoutMemory = whileWritingThePage ? "" : "INFO\\BIG\\list.bcm";
    env.pageWithoutMemory = whileWritingThePage ? "INFO\\BIG\\list.htm" : "";
    diagnostics.str("");

    EXPECT_EQ(Run(), kExitFailure);

    EXPECT_EQ(diagnostics.str(), "boardbook2html: out of memory\n");
    EXPECT_EQ(env.files.files["INFO\\bulletin.htm"], head);
    EXPECT_EQ(env.files.files["INFO\\BIG\\list.htm"],
              "the page of the run before");
    EXPECT_EQ(env.files.files.count("INFO\\LAST\\list.htm"), 0u);
    EXPECT_EQ(env.files.openFiles(), 0);
  }
}

// The pages take their places before "ok": a page that cannot keeps its
// content, is reported, and the complete walk ends as a failure without
// "ok", while every other page is in place.
TEST_F(RunDriverTest, APageThatCannotTakeItsPlaceEndsTheRunWithoutOk) {
  env.files.failingCommits = {"INFO\\BIG\\list.htm"};

  EXPECT_EQ(Run(), kExitFailure);

  EXPECT_EQ(diagnostics.str(),
            "boardbook2html: cannot publish INFO\\BIG\\list.htm "
            "(error 61: disk full)\n");
  const std::string console = ConsoleText();
  EXPECT_TRUE(console.ends_with(" 1            LAST\r\n")) << console;
  EXPECT_EQ(console.find("ok\r\n"), std::string::npos) << console;
  EXPECT_EQ(env.files.files["INFO\\BIG\\list.htm"],
            "the page of the run before");
  EXPECT_TRUE(env.files.files["INFO\\LAST\\list.htm"].starts_with(
      PageHead("BOX - List Board LAST")));
  EXPECT_TRUE(env.files.files["INFO\\bulletin.htm"].ends_with(PageFoot()));
  EXPECT_EQ(env.files.openFiles(), 0);
}

}  // namespace
}  // namespace boardbook::testing
