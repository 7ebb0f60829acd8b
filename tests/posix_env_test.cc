// The host file system as the converter sees it: DOS-style paths found
// case-insensitively, host errors as failure numbers, appending and the
// open-file check.
#include "platform/posix_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "failure_code.h"
#include "mailbox_fixture.h"

namespace boardbook {
namespace {

using testing::FailureCodeOf;
using testing::Mailbox;

class PosixEnvTest : public ::testing::Test {
 protected:
  // The DOS-style spelling of a path below the scratch root.
  std::string Dos(const std::string& relative) const {
    std::string path = box.root() + "/" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  std::string ReadThrough(const std::string& relative) {
    const auto file = env.OpenForReading(Dos(relative));
    std::string bytes(file->Length(), '\0');
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    return bytes;
  }

  void WriteThrough(const std::string& relative, WriteMode mode,
                    std::string_view bytes) {
    auto file = env.OpenForWriting(Dos(relative), mode);
    file->Write(bytes.data(), bytes.size());
    file->Close();
    env.Publish(Dos(relative));
    EXPECT_TRUE(env.Commit().empty());
  }

  Mailbox box;
  PosixEnv env;
};

TEST_F(PosixEnvTest, NamesAreFoundInAnyLetterCase) {
  box.Write("Info/All/List.bcm", "mixed");
  box.Write("Info/All/list.bcm", "exact");
  box.Write("Info/LONGBOAR/list.bcm", "short form");
  box.Write("Info/longboardname/list.bcm", "long name");
  EXPECT_EQ(ReadThrough("INFO/ALL/list.bcm"), "exact");
  // Without an exact match, the first match in byte order: "L" < "l".
  EXPECT_EQ(ReadThrough("INFO/ALL/LIST.BCM"), "mixed");
  EXPECT_EQ(ReadThrough("info/LongBoardName/list.bcm"), "long name");
  EXPECT_EQ(ReadThrough("INFO/LONGBOARDNAMES/list.bcm"), "short form");
}

TEST_F(PosixEnvTest, ExistingFilesAreReplacedUnderTheirOwnName) {
  box.Write("info/LIST.HTM", "old content that is long");
  WriteThrough("INFO/list.htm", WriteMode::kCreate, "new");
  EXPECT_EQ(box.Read("info/LIST.HTM"), "new");
  EXPECT_FALSE(box.Exists("info/list.htm"));
  // A missing file is created as spelled.
  WriteThrough("INFO/New.Htm", WriteMode::kCreate, "x");
  EXPECT_EQ(box.Read("info/New.Htm"), "x");
  env.Delete(Dos("INFO/NEW.HTM"));
  EXPECT_FALSE(box.Exists("info/New.Htm"));
}

// A page written again or deleted while its earlier version waits for the
// commit gets that version first, so the last word on a page is the last
// one written. A page of the Env's versions is written but once it is
// published and committed; one the Env does not hold is never touched.
TEST_F(PosixEnvTest, PagesTakeTheirVersionsInTheOrderWritten) {
  const auto write = [&](const std::string& relative, std::string_view bytes) {
    auto file = env.OpenForWriting(Dos(relative), WriteMode::kCreate);
    file->Write(bytes.data(), bytes.size());
    file->Close();
    env.Publish(Dos(relative));
  };
  box.Write("info/twice.htm", "old");
  box.Write("info/gone.htm", "old");
  write("info/twice.htm", "first");
  write("INFO/TWICE.HTM", "second");
  write("info/gone.htm", "new");
  EXPECT_EQ(box.Read("info/twice.htm"), "first");
  env.Delete(Dos("info/gone.htm"));
  EXPECT_TRUE(env.Commit().empty());
  EXPECT_EQ(box.Read("info/twice.htm"), "second");
  EXPECT_FALSE(box.Exists("info/gone.htm"));
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/twice.htm"});
}

// A FIFO, socket or device where a page belongs is no page: it is neither
// written, which could block the run for ever, nor deleted.
TEST_F(PosixEnvTest, APageThatIsNoRegularFileIsLeftAlone) {
  box.MakeDirectory("info");
  ASSERT_EQ(mkfifo(box.PathOf("info/list.htm").c_str(), 0644), 0);
  for (const WriteMode mode : {WriteMode::kCreate, WriteMode::kAppend}) {
    EXPECT_EQ(
        FailureCodeOf([&] { env.OpenForWriting(Dos("info/list.htm"), mode); }),
        75);
  }
  EXPECT_EQ(FailureCodeOf([&] { env.Delete(Dos("info/list.htm")); }), 75);
  struct stat status;
  ASSERT_EQ(lstat(box.PathOf("info/list.htm").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/list.htm"});
}

// One run at a time holds the lock of the working directory.
TEST_F(PosixEnvTest, TheWorkingDirectoryIsLockedForOneRun) {
  struct CurrentDirectory {
    explicit CurrentDirectory(const std::string& path)
        : saved(open(".", O_RDONLY | O_DIRECTORY)) {
      EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~CurrentDirectory() {
      EXPECT_EQ(fchdir(saved), 0);
      close(saved);
    }
    int saved;
  } inBox(box.root());
  std::unique_ptr<RunLock> lock = env.LockWorkingDirectory();
  ASSERT_NE(lock, nullptr);
  PosixEnv other;
  EXPECT_EQ(FailureCodeOf([&] { other.LockWorkingDirectory(); }), 70);
  lock.reset();
  EXPECT_NE(other.LockWorkingDirectory(), nullptr);
}

TEST_F(PosixEnvTest, FailureNumbersOfOpeningAndDeleting) {
  box.Write("info/file", "x");
  box.MakeDirectory("info/dir");
  struct Case {
    const char* name;
    std::function<void()> action;
    int number;
  };
  const Case cases[] = {
      {"missing file", [&] { env.OpenForReading(Dos("info/none")); }, 53},
      {"missing directory",
       [&] { env.OpenForReading(Dos("info/none/list.bcm")); }, 76},
      {"file as directory",
       [&] { env.OpenForWriting(Dos("info/file/x"), WriteMode::kCreate); }, 76},
      {"directory read", [&] { env.OpenForReading(Dos("info/dir")); }, 75},
      {"directory written",
       [&] { env.OpenForWriting(Dos("INFO/DIR"), WriteMode::kAppend); }, 75},
      {"unusable name before missing directory",
       [&] { env.OpenForReading(Dos("none/a*b/list.bcm")); }, 64},
      {"deleting a missing file", [&] { env.Delete(Dos("info/none")); }, 53},
      {"deleting in a missing directory",
       [&] { env.Delete(Dos("none/list.htm")); }, 76},
      {"deleting a directory", [&] { env.Delete(Dos("info/dir")); }, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureCodeOf(c.action), c.number) << c.name;
  }
}

TEST_F(PosixEnvTest, FileOpenOnAnotherStreamIsFailure55) {
  box.Write("info/list.bcm", "x");
  const auto reading = env.OpenForReading(Dos("info/list.bcm"));
  EXPECT_EQ(FailureCodeOf([&] {
              env.OpenForWriting(Dos("INFO/LIST.BCM"), WriteMode::kCreate);
            }),
            55);
  auto writing = env.OpenForWriting(Dos("info/page.htm"), WriteMode::kCreate);
  EXPECT_EQ(FailureCodeOf([&] {
              env.OpenForWriting(Dos("info/page.htm"), WriteMode::kAppend);
            }),
            55);
  // The page is not there yet; its new version is open all the same.
  EXPECT_EQ(FailureCodeOf([&] {
              env.OpenForWriting(Dos("INFO/PAGE.HTM"), WriteMode::kCreate);
            }),
            55);
  writing->Close();
  EXPECT_EQ(FailureCodeOf([&] {
              env.OpenForWriting(Dos("info/page.htm"), WriteMode::kAppend);
            }),
            0);
  EXPECT_EQ(box.Read("info/list.bcm"), "x");
}

TEST_F(PosixEnvTest, AppendingStartsAtAnEndMarkNearTheEnd) {
  box.Write("near", "abc\x1a\x1axyz");
  WriteThrough("near", WriteMode::kAppend, "Q");
  EXPECT_EQ(box.Read("near"), "abcQ\x1axyz");  // not shortened

  const std::string far = "a\x1a" + std::string(200, 'b');
  box.Write("far", far);
  WriteThrough("far", WriteMode::kAppend, "Q");
  EXPECT_EQ(box.Read("far"), far + "Q");

  WriteThrough("new", WriteMode::kAppend, "Q");
  EXPECT_EQ(box.Read("new"), "Q");
}

}  // namespace
}  // namespace boardbook
