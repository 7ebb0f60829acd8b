// A page that the web server reads through its group (mode 0640, group of
// the web server) keeps that group and mode when it is rewritten, so the
// server goes on reading it; where the group cannot be kept, the page stays
// as it was and the report says how to mend it. Each case is read
// afterwards by a reader that has only the group's id.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/account_fixture.h"
#include "host/host_fixture.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {
namespace fs = std::filesystem;

const std::string kOldPage = "the page of an earlier run\r\n";
// A reader that is neither root nor the account nor the pages' owner.
constexpr uid_t kReader = 4242;

// A group of the host, made for the test with `members`, removed when the
// object goes.
class TestGroup {
 public:
  TestGroup(const std::string& stem, const std::string& members)
      : name_(stem + "-" + std::to_string(getpid())) {
    const std::string add =
        "groupadd " + (members.empty() ? "" : "--users " + members + " ") +
        name_;
    if (std::system(add.c_str()) != 0) throw std::runtime_error(add);
    const struct group* entry = getgrnam(name_.c_str());
    if (entry == nullptr) throw std::runtime_error("no group " + name_);
    gid_ = entry->gr_gid;
  }
  ~TestGroup() { (void)!std::system(("groupdel " + name_).c_str()); }
  TestGroup(const TestGroup&) = delete;
  TestGroup& operator=(const TestGroup&) = delete;

  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  gid_t gid_ = 0;
};

struct Ownership {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Ownership&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ownership& o) {
  return out << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

Ownership OwnershipOf(const Mailbox& box, const std::string& relative) {
  struct stat status {};
  if (stat(box.PathOf(relative).c_str(), &status) != 0) {
    throw std::runtime_error("no " + relative);
  }
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

void Give(const Mailbox& box, const std::string& relative,
          const Ownership& ownership) {
  const std::string path = box.PathOf(relative);
  if (chown(path.c_str(), ownership.uid, ownership.gid) != 0 ||
      chmod(path.c_str(), ownership.mode) != 0) {
    throw std::runtime_error("cannot give away " + relative);
  }
}

// What a reader with the group `gid` alone reads of the page.
std::string ReadAsGroup(const Mailbox& box, const std::string& relative,
                        gid_t gid) {
  Mailbox scratch;
  const std::string copy = scratch.PathOf("read");
  fs::permissions(scratch.root(), fs::perms(0777));
  const std::string command = "setpriv --reuid=" + std::to_string(kReader) +
                              " --regid=" + std::to_string(gid) +
                              " --clear-groups sh -c 'cat " +
                              box.PathOf(relative) + " > " + copy + "'";
  if (std::system(command.c_str()) != 0) return "(not readable)";
  return scratch.Read("read").value_or("(not readable)");
}

// The report of the page `dosPath` (at `relative` in `box`) whose group
// `gid` the account cannot give its new version.
std::string GroupRefusal(const Mailbox& box, const std::string& dosPath,
                         const std::string& relative, gid_t gid) {
  return dosPath + " (" + box.PathOf(relative) + ") is in the group gid " +
         std::to_string(gid) +
         ", which uid 65534 cannot give its new version, so the page is "
         "kept: add the account to that group, or give the page's directory "
         "that group and make it set-group-ID (chmod g+s), so that new files "
         "get the group (error 75: access denied)\n";
}

// Boards whose list has one message and whose page is one of an earlier
// run, so that each page gets a new version.
void LayBoards(const Mailbox& box, const std::vector<std::string>& boards) {
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER Box"}));
  std::string index;
  for (const std::string& board : boards) {
    index += board + "\r\n";
    box.Write("info/" + board + "/list.bcm", kList);
    box.Write("info/" + board + "/list.htm", kOldPage);
  }
  box.Write("BULLETIN.BCM", index);
  box.Write("info/bulletin.htm", kOldPage);
}

// Rewritten by the account: a page of a group the account is in keeps it;
// one of a group it is not in stays as it was, and the board fails with a
// report that names the page, the group and the remedy; in a set-group-ID
// directory of that group the page is rewritten and keeps it.
TEST(PageGroupTest, PagesRewrittenByTheAccountKeepTheirGroup) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: makes groups";
  const TestGroup web("bb2h-web", AccountName());
  const TestGroup other("bb2h-other", "");
  Mailbox box;
  LayBoards(box, {"MEMBER", "OTHER", "SGID"});
  GiveToAccount(box);
  Give(box, "info/MEMBER/list.htm", {kAccount, web.gid(), 0640});
  Give(box, "info/OTHER/list.htm", {kAccount, other.gid(), 0640});
  Give(box, "info/SGID", {kAccount, other.gid(), 02775});
  Give(box, "info/SGID/list.htm", {kAccount, other.gid(), 0640});
  const TreeState otherBefore = StateOf(box.PathOf("info/OTHER"));

  const RunResult result = box.Run();

  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(result.console,
            CompleteConsole(ProgressLine(1, "MEMBER") +
                            ProgressLine(1, "OTHER", "   error 75") +
                            ProgressLine(1, "SGID")));
  EXPECT_EQ(result.diagnostics,
            "boardbook2html: board OTHER: " +
                GroupRefusal(box, "INFO\\OTHER\\list.htm",
                             "info/OTHER/list.htm", other.gid()));
  EXPECT_EQ(OwnershipOf(box, "info/MEMBER/list.htm"),
            (Ownership{kAccount, web.gid(), 0640}));
  EXPECT_EQ(ReadAsGroup(box, "info/MEMBER/list.htm", web.gid()),
            BoardPageOf("MEMBER"));
  EXPECT_EQ(StateOf(box.PathOf("info/OTHER")), otherBefore);
  EXPECT_EQ(OwnershipOf(box, "info/SGID/list.htm"),
            (Ownership{kAccount, other.gid(), 0640}));
  EXPECT_EQ(ReadAsGroup(box, "info/SGID/list.htm", other.gid()),
            BoardPageOf("SGID"));
}

// The index page of a group the account is not in is kept as it was, and
// the run ends with exit status 1.
TEST(PageGroupTest, IndexPageOfAGroupTheAccountLacksIsKept) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: makes groups";
  const TestGroup other("bb2h-other", "");
  Mailbox box;
  LayBoards(box, {"ALL"});
  GiveToAccount(box);
  Give(box, "info/bulletin.htm", {kAccount, other.gid(), 0640});

  const RunResult result = box.Run();

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.console, ConsoleStart());
  EXPECT_EQ(
      result.diagnostics,
      "boardbook2html: " + GroupRefusal(box, "INFO\\bulletin.htm",
                                        "info/bulletin.htm", other.gid()));
  EXPECT_EQ(box.Read("info/bulletin.htm"), kOldPage);
  EXPECT_EQ(OwnershipOf(box, "info/bulletin.htm"),
            (Ownership{kAccount, other.gid(), 0640}));
}

// Rewritten with root's rights, in a mailbox of root's alone, a page keeps
// its owner and group whoever they are: root or the account, the web
// server's group or the owner's own, also in a set-group-ID directory of
// another group.
TEST(PageGroupTest, PagesRewrittenWithRootsRightsKeepOwnerAndGroup) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: makes groups";
  const TestGroup web("bb2h-web", "");
  struct Page {
    const char* board;
    Ownership ownership;
  };
  const Page pages[] = {
      {"ROOT", {0, 0, 0640}},
      {"ROOTWEB", {0, web.gid(), 0640}},
      {"ACCOUNT", {kAccount, kAccount, 0640}},
      {"ACCWEB", {kAccount, web.gid(), 0640}},
      {"SGID", {0, 0, 0644}},
  };
  Mailbox box;
  LayBoards(box, {"ROOT", "ROOTWEB", "ACCOUNT", "ACCWEB", "SGID"});
  fs::permissions(box.root(), fs::perms(0755));
  Give(box, "info/SGID", {0, web.gid(), 02755});
  for (const Page& page : pages) {
    Give(box, "info/" + std::string(page.board) + "/list.htm", page.ownership);
  }

  const RunResult result = box.Run();

  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(result.diagnostics, "");
  for (const Page& page : pages) {
    SCOPED_TRACE(page.board);
    const std::string path = "info/" + std::string(page.board) + "/list.htm";
    EXPECT_EQ(box.Read(path), BoardPageOf(page.board));
    EXPECT_EQ(OwnershipOf(box, path), page.ownership);
    if (page.ownership.gid == web.gid()) {
      EXPECT_EQ(ReadAsGroup(box, path, web.gid()), BoardPageOf(page.board));
    }
  }
}

}  // namespace
}  // namespace boardbook::testing
