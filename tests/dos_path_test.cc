/*
 * Checks how DOS path text becomes components, how long names are cut to short ones, and which
 * failure number a host error gives. The tables pair each input with its expected result, and
 * SCOPED_TRACE names the row that failed. Parsed paths are flattened to one string for comparison,
 * while rejected ones are observed through the number of the thrown Failure.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include "platform/host_errors.h"
#include "failure_code.h"

namespace boardbook {
namespace {

using testing::FailureCodeOf;

// The components of `path` joined by "/", behind a "/" when it is absolute.
std::string Joined(const DosPath& path) {
  std::string joined = path.absolute ? "/" : "";
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    // The root slash is already in place, so separators go only between components.
    if (i > 0) joined += '/';
    joined += path.components[i];
  }
  return joined;
}

TEST(DosPathTest, TakesPathsApart) {
  struct Case {
    const char* dosPath;
    const char* joined;
  };
  // A ".." removes the component before it; with none left it stays in a relative path but
  // vanishes at the root. A drive letter is dropped and does not make a path absolute.
  const Case cases[] = {
      // An empty INFOPATH puts the index page into the root directory.
      {"\\bulletin.htm", "/bulletin.htm"},
      {"BOARDS\\ALL\\list.bcm", "BOARDS/ALL/list.bcm"},
      {"BOARDS/ALL\\SUB/list.htm", "BOARDS/ALL/SUB/list.htm"},
      {"C:\\BOX\\INFO\\bulletin.htm", "/BOX/INFO/bulletin.htm"},
      {"c:INFO\\bulletin.htm", "INFO/bulletin.htm"},
      {"INFO\\\\ALL\\.\\list.bcm", "INFO/ALL/list.bcm"},
      {"INFO\\ALL\\..\\NEWS\\list.bcm", "INFO/NEWS/list.bcm"},
      {"..\\..\\INFO\\list.bcm", "../../INFO/list.bcm"},
      {"\\..\\INFO", "/INFO"},
      {"INFO\\", "INFO"},
      {" INFO\\bulletin.htm", " INFO/bulletin.htm"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    const DosPath path = ParseDosPath(c.dosPath);
    EXPECT_EQ(Joined(path), c.joined);
    // Each component is found where it stands in the text.
    ASSERT_EQ(path.positions.size(), path.components.size());
    for (std::size_t i = 0; i < path.components.size(); ++i) {
      // Positions count from the start of the original text, drive and dropped parts included: in
      // "c:INFO\\bulletin.htm" INFO stands at 2 and bulletin.htm at 7.
      EXPECT_EQ(std::string_view(c.dosPath).substr(path.positions[i],
                                                   path.components[i].size()),
                path.components[i]);
    }
  }
}

TEST(DosPathTest, UnusableNamesAreFailure64) {
  // A colon is refused after two letters or in a later component. An accepted name would yield 0
  // here.
  for (const char* path :
       {"INFO\\A*B\\list.bcm", "A?B", "A\"B", "A+B", "A,B", "A;B", "A<B",
        "A=B", "A>B", "A[B", "A]B", "A|B", "INFO\\C:\\X", "AB:", "A\tB",
        "A\nB"}) {
    EXPECT_EQ(FailureCodeOf([&] { ParseDosPath(path); }), 64) << path;
  }
}

TEST(DosPathTest, ShortNamesOfLongNames) {
  // No value means the name already fits eight characters plus three.
  EXPECT_EQ(ShortName("list.htm"), std::nullopt);
  EXPECT_EQ(ShortName("ABCDEFGH.IJK"), std::nullopt);
  EXPECT_EQ(ShortName("ABCDEFGHI"), "ABCDEFGH");
  EXPECT_EQ(ShortName("bulletin.html"), "bulletin.htm");
  EXPECT_EQ(ShortName("longboardname.text"), "longboar.tex");
  // The first dot splits the name: "B.CDEF" is the extension, cut to "B.C".
  EXPECT_EQ(ShortName("A.B.CDEF"), "A.B.C");
}

TEST(HostErrorsTest, HostErrorsGiveTheMailboxFailureNumbers) {
  struct Case {
    int error;
    HostOperation operation;
    int number;
  };
  const Case cases[] = {
      {ENOSPC, HostOperation::kWrite, 61},
      {EMFILE, HostOperation::kOpenForWriting, 67},
      {ENFILE, HostOperation::kOpenForWriting, 67},
      {EACCES, HostOperation::kOpenForReading, 75},
      {EPERM, HostOperation::kDelete, 75},
      {EISDIR, HostOperation::kOpenForWriting, 75},
      {ETXTBSY, HostOperation::kOpenForWriting, 70},
      {EBUSY, HostOperation::kOpenForReading, 70},
      {ENOENT, HostOperation::kOpenForReading, 53},
      {ENOTDIR, HostOperation::kOpenForReading, 76},
      {ENAMETOOLONG, HostOperation::kOpenForWriting, 64},
      {ENXIO, HostOperation::kOpenForWriting, 53},
      {EIO, HostOperation::kWrite, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(static_cast<int>(FailureForHostError(c.error, c.operation)),
              c.number);
  }
}

}  // namespace
}  // namespace boardbook
