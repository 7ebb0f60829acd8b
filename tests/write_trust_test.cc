// Who besides root may write a directory or a file of the host, by its mode
// and by its ACL, on real entries.
#include "platform/write_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mailbox_fixture.h"

namespace boardbook {
namespace {

using testing::Mailbox;

struct Case {
  const char* what;
  mode_t mode;
  const char* acl;  // in the short text form, or nullptr for none
  // Who may write, "G" standing for the group's part as the entry's gid
  // gives it.
  std::string writers;
};

// "its group" for root's group, "its group (gid N)" for another.
std::string GroupPart(gid_t gid) {
  return gid == 0 ? "its group" : "its group (gid " + std::to_string(gid) + ")";
}

std::string Expected(const std::string& writers, gid_t gid) {
  std::string text = writers;
  const std::size_t at = text.find('G');
  if (at != std::string::npos) text.replace(at, 1, GroupPart(gid));
  return text;
}

const Case kCases[] = {
    {"only the owner may write", 0755, nullptr, ""},
    {"its group may write", 0775, nullptr, "G"},
    {"others may write", 0757, nullptr, "others"},
    {"its group and others may write", 0777, nullptr, "G or others"},
    {"a sticky directory or file of everyone's", 01777, nullptr, "G or others"},
    {"a user named by the ACL", 0755, "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x",
     "uid 4242 (by an ACL entry)"},
    {"a group named by the ACL", 0755, "u::rwx,g::r-x,g:4343:rw-,m::rwx,o::r-x",
     "gid 4343 (by an ACL entry)"},
    {"the ACL's mask takes writing away", 0755,
     "u::rwx,u:4242:rwx,g::rwx,g:4343:rwx,m::r-x,o::r-x", ""},
    {"root's own entries in the ACL", 0755,
     "u::rwx,u:0:rwx,g::r-x,g:0:rwx,m::rwx,o::r-x", ""},
    {"the owning group by the ACL, others by the mode", 0755,
     "u::rwx,g::rwx,u:4242:r-x,m::rwx,o::rwx", "G or others"},
    {"several", 0755,
     "u::rwx,g::r-x,u:4242:rw-,u:4244:rw-,g:4343:rw-,m::rwx,o::r-x",
     "uid 4242 (by an ACL entry), uid 4244 (by an ACL entry) or gid 4343 (by "
     "an ACL entry)"},
};

// Gives `path` the case's mode and ACL; false when the file system keeps
// no ACL.
bool Rig(const std::string& path, const Case& c) {
  if (chmod(path.c_str(), c.mode) != 0) throw std::runtime_error("chmod");
  if (c.acl == nullptr) return true;
  const acl_t acl = acl_from_text(c.acl);
  if (acl == nullptr) throw std::runtime_error(c.acl);
  const int set = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
  acl_free(acl);
  if (set != 0 && errno == ENOTSUP) return false;
  if (set != 0) throw std::runtime_error("acl_set_file");
  return true;
}

void Expect(const OtherWriters& writers, const struct stat& status,
            const Case& c) {
  EXPECT_EQ(WhoMayWrite(writers), Expected(c.writers, status.st_gid));
  EXPECT_EQ(writers.owner.has_value(), status.st_uid != 0);
  EXPECT_EQ(writers.OnlyRoot(),
            status.st_uid == 0 && (c.writers.empty() ||
                                   (c.writers == "G" && status.st_gid == 0)));
}

TEST(WriteTrustTest, DirectoriesByModeAndAcl) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    box.MakeDirectory("judged");
    const std::string path = box.PathOf("judged");
    if (!Rig(path, c)) GTEST_SKIP() << "the file system keeps no ACL";
    // As the lookup holds its directories.
    const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat status {};
    ASSERT_EQ(fstat(fd, &status), 0);

    Expect(WritersOfDirectory(fd, status, path), status, c);
    close(fd);
  }
}

TEST(WriteTrustTest, FilesByModeAndAcl) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    box.Write("BULLETIN.BCM", "ALL\r\n");
    if (!Rig(box.PathOf("BULLETIN.BCM"), c)) {
      GTEST_SKIP() << "the file system keeps no ACL";
    }
    const int directory = open(box.root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    struct stat status {};
    ASSERT_EQ(fstatat(directory, "BULLETIN.BCM", &status, 0), 0);

    Expect(WritersOfEntry(directory, "BULLETIN.BCM", status, "BULLETIN.BCM"),
           status, c);
    close(directory);
  }
}

}  // namespace
}  // namespace boardbook
