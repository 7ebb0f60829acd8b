// The host file system as the converter reads it: DOS-style paths found
// case-insensitively, host errors as failure numbers.
#include "platform/posix_env.h"

#include <gtest/gtest.h>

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
    return box.DosPathOf(relative);
  }

  std::string ReadThrough(const std::string& relative) {
    const auto file = env.OpenForReading(Dos(relative));
    std::string bytes(file->Length(), '\0');
    bytes.resize(file->Read(bytes.data(), bytes.size()));
    return bytes;
  }

  Mailbox box;
  PathLookup lookup;
  OpenFiles openFiles;
  PosixEnv env{lookup, openFiles};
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

TEST_F(PosixEnvTest, FailureNumbersOfOpening) {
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
       [&] { env.OpenForReading(Dos("info/file/x")); }, 76},
      {"directory read", [&] { env.OpenForReading(Dos("INFO/DIR")); }, 75},
      {"unusable name before missing directory",
       [&] { env.OpenForReading(Dos("none/a*b/list.bcm")); }, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureCodeOf(c.action), c.number) << c.name;
  }
}

}  // namespace
}  // namespace boardbook
