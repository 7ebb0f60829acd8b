/*
 * Checks the way from a DOS path to host path components, and from a failed host call to a mailbox
 * failure. ParseDosPath and ShortName are fed fixed names; paths with unusable names must throw,
 * which FailureCodeOf turns into a number to compare. The host error tests build errors from errno
 * values without making a system call, then check the failure number and the text shown for the
 * account a run acts as.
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
  // An absolute path without components gives "/", a relative one gives the empty string, so the
  // two stay distinct in a comparison.
  std::string joined = path.absolute ? "/" : "";
  for (std::size_t i = 0; i < path.components.size(); ++i) {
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
  // A drive letter is dropped, but only a separator after it makes the path absolute: c:INFO stays
  // relative. Empty and "." components vanish. A ".." removes the component before it, so
  // INFO\ALL\..\NEWS loses ALL; with nothing to remove it is kept in a relative path and dropped
  // at the root.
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
    // Positions count bytes in the original text, drive letter and dropped parts included. In
    // C:\BOX\INFO\bulletin.htm they are 3, 7 and 12; in INFO\ALL\..\NEWS\list.bcm they are 0, 12
    // and 17. The size check above must be fatal, because this loop indexes both lists with one
    // counter.
    for (std::size_t i = 0; i < path.components.size(); ++i) {
      EXPECT_EQ(std::string_view(c.dosPath).substr(path.positions[i],
                                                   path.components[i].size()),
                path.components[i]);
    }
  }
}

TEST(DosPathTest, UnusableNamesAreFailure64) {
  // A colon is accepted only after a single letter at the very start, so AB: and a C: further down
  // both fail. A path that was wrongly accepted would show up here as 0, since FailureCodeOf
  // returns that when nothing is thrown.
  for (const char* path :
       {"INFO\\A*B\\list.bcm", "A?B", "A\"B", "A+B", "A,B", "A;B", "A<B",
        "A=B", "A>B", "A[B", "A]B", "A|B", "INFO\\C:\\X", "AB:", "A\tB",
        "A\nB"}) {
    EXPECT_EQ(FailureCodeOf([&] { ParseDosPath(path); }), 64) << path;
  }
}

TEST(DosPathTest, ShortNamesOfLongNames) {
  // No value means that the name already fits eight characters and an extension of three.
  EXPECT_EQ(ShortName("list.htm"), std::nullopt);
  EXPECT_EQ(ShortName("ABCDEFGH.IJK"), std::nullopt);
  EXPECT_EQ(ShortName("ABCDEFGHI"), "ABCDEFGH");
  EXPECT_EQ(ShortName("bulletin.html"), "bulletin.htm");
  // Both parts are cut separately: longboardname to its first eight characters, text to its first
  // three.
  EXPECT_EQ(ShortName("longboardname.text"), "longboar.tex");
  // The last dot starts the extension, so A.B stays whole as the name and CDEF is cut to CDE's
  // first letter only.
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
    // The cast lets the enumerator be compared with the plain number in the table.
    EXPECT_EQ(static_cast<int>(FailureForHostError(c.error, c.operation)),
              c.number);
  }
}

// A refusal of the host's access checks names the account a run acts as
// before the host's words; other failures, and a run without an account,
// keep their text.
TEST(HostErrorsTest, ARefusalOfAccessNamesTheAccount) {
  const std::string file = "INFO\\ALL\\list.bcm (/srv/box/info/all/list.bcm)";
  struct Case {
    int error;
    const char* account;
    std::string text;
  };
  const Case cases[] = {
      {EACCES, "mailbox",
       "cannot open " + file + ": as mailbox: Permission denied"},
      {EPERM, "mailbox",
       "cannot open " + file + ": as mailbox: Operation not permitted"},
      {EACCES, "", "cannot open " + file + ": Permission denied"},
      {EROFS, "mailbox", "cannot open " + file + ": Read-only file system"},
      {ENOENT, "mailbox", "cannot open " + file + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The account goes between the file and the host's words, and only for EACCES and EPERM. EROFS
    // also stops a write, yet its text stays as it is.
    EXPECT_EQ(TextActingAs(HostFailure(c.error, HostOperation::kOpenForReading,
                                       file),
                           c.account),
              c.text);
  }
  // The failure number alone does not bring the account in: this failure is an access refusal too,
  // but it was not made from a host error, so its text must come back unchanged.
  EXPECT_EQ(TextActingAs(Failure(FailureNumber::kAccessDenied,
                                 "a link of uid 1001: not followed"),
                         "mailbox"),
            "a link of uid 1001: not followed");
}

}  // namespace
}  // namespace boardbook
