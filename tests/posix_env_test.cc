// The host file system as the converter sees it: DOS-style paths found
// case-insensitively, host errors as failure numbers, appending and the
// open-file check.
#include "platform/posix_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// A page's new version is written beside it under a name of its own, keeps
// the old page's permission bits and takes the page's place only when it is
// published; a version left by an earlier run that was stopped short is
// replaced, one never published is removed.
TEST_F(PosixEnvTest, PagesArePublishedWhole) {
  box.Write("info/page.htm", "old");
  ASSERT_EQ(chmod(box.PathOf("info/page.htm").c_str(), 0604), 0);
  box.Write("info/.page.htm.boardbook2html-new", "left by a killed run");

  auto file = env.OpenForWriting(Dos("info/page.htm"), WriteMode::kCreate);
  file->Write("new", 3);
  file->Close();
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  EXPECT_EQ(box.Read("info/.page.htm.boardbook2html-new"), "new");
  file = env.OpenForWriting(Dos("info/page.htm"), WriteMode::kAppend);
  file->Write(" and more", 9);
  file->Close();
  EXPECT_EQ(box.Read("info/page.htm"), "old");
  env.Publish(Dos("info/page.htm"));
  EXPECT_EQ(box.Read("info/page.htm"), "new and more");
  struct stat status;
  ASSERT_EQ(stat(box.PathOf("info/page.htm").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});

  {
    PosixEnv unpublished;
    unpublished.OpenForWriting(Dos("info/page.htm"), WriteMode::kCreate)
        ->Write("lost", 4);
    unpublished.OpenForWriting(Dos("info/other.htm"), WriteMode::kCreate);
  }
  EXPECT_EQ(box.Read("info/page.htm"), "new and more");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"info/page.htm"});

  // A page dropped takes a version left beside it along.
  box.Write("info/.page.htm.boardbook2html-new", "left by a killed run");
  env.Delete(Dos("INFO/PAGE.HTM"));
  EXPECT_EQ(box.Files(), std::vector<std::string>{});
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
       [&] { env.OpenForWriting(Dos("info/file/x"), WriteMode::kCreate); },
       76},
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
