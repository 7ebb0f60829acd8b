// A run as root without --user keeps root's rights only over what nobody
// else can change: the mailbox's directory, its settings and board index
// and every directory it works in must be root's alone, by mode and by ACL.
// What the account may write is the account's word, and each case lets the
// account make its move through a file or directory it may write; a decoy
// tree of root's outside the mailbox shows that the move reached nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "host/account_fixture.h"
#include "host/host_fixture.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {
namespace fs = std::filesystem;

const std::string kOldPage = "the page of an earlier run\r\n";
const std::string kBanner = CrLf({"Boardbook to HTML KELPA V1.15", "", ""});
// How every refusal ends, but for the configuration file's name.
const std::string kRemedy =
    "name the mailbox's account with --user NAME (or USER NAME in ";

// A mailbox of root's alone: its directory, init.bcm, BULLETIN.BCM, the
// INFOPATH directory info and the boards of `boards`, each with a list of
// one message. Everyone may search the mailbox's directory, so that the
// account reaches what it is given.
void LayRootsMailbox(const Mailbox& box,
                     const std::vector<std::string>& boards = {"ALL"}) {
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER Box"}));
  std::string index;
  for (const std::string& board : boards) index += board + "\r\n";
  box.Write("BULLETIN.BCM", index);
  for (const std::string& board : boards) {
    std::string directory = board;
    if (directory.starts_with(" ")) directory = "ALL/" + directory.substr(1);
    box.Write("info/" + directory + "/list.bcm", kList);
  }
  fs::permissions(box.root(), fs::perms(0755));
}

// A file of root's that everyone may read, for the account to copy.
std::string Stash(const Mailbox& scratch, const std::string& name,
                  const std::string& bytes) {
  fs::permissions(scratch.root(), fs::perms(0755));
  scratch.Write(name, bytes);
  return scratch.PathOf(name);
}

void SetAcl(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Expects the run refused before any page: exit status 1, the console as
// far as `console`, one line on standard error holding `report`.
void ExpectRefused(const RunResult& result, const std::string& console,
                   const std::string& report) {
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.console, console);
  EXPECT_NE(result.diagnostics.find(report), std::string::npos)
      << result.diagnostics;
  EXPECT_TRUE(result.diagnostics.ends_with(" (error 75: access denied)\n"))
      << result.diagnostics;
  EXPECT_EQ(
      std::count(result.diagnostics.begin(), result.diagnostics.end(), '\n'),
      1);
}

// The settings or the board index of root's that another may write, or a
// mailbox directory that an ACL lets the account write: the account points
// the run at the decoy, and the run ends before any page with a line that
// names the file, who may write it and --user.
TEST(RootRightsTest, RunFilesThatAnotherMayWriteAreRefused) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: runs the converter as root";
  struct Case {
    const char* what;
    std::function<void(const Mailbox&)> rig;
    // The account's move, given the decoy and a scratch tree of root's.
    std::function<void(const Mailbox&, const Decoy&, const Mailbox&)> move;
    std::string report;
  };
  // The account adds a board that climbs to the decoy's.
  const auto addClimbingBoard = [](const Mailbox& box, const Decoy& decoy,
                                   const Mailbox& scratch) {
    const std::string line =
        Stash(scratch, "line", CrLf({decoy.ClimbFromBoard() + "\\ALL"}));
    ASSERT_TRUE(AsAccount("cat " + line + " >> " + box.PathOf("BULLETIN.BCM")));
  };
  const Case cases[] = {
      {"a board index that everyone may write",
       [](const Mailbox& box) {
         fs::permissions(box.PathOf("BULLETIN.BCM"), fs::perms(0666));
       },
       addClimbingBoard,
       "belongs to root, but its group or others may write BULLETIN.BCM: " +
           kRemedy},
      {"a board index that the account's group may write",
       [](const Mailbox& box) {
         ASSERT_EQ(chown(box.PathOf("BULLETIN.BCM").c_str(), 0, kAccount), 0);
         fs::permissions(box.PathOf("BULLETIN.BCM"), fs::perms(0664));
       },
       addClimbingBoard,
       "belongs to root, but its group (gid 65534) may write BULLETIN.BCM: " +
           kRemedy},
      {"a board index that an ACL entry lets the account write",
       [](const Mailbox& box) {
         SetAcl("setfacl -m u:65534:rw " + box.PathOf("BULLETIN.BCM"));
       },
       addClimbingBoard,
       "belongs to root, but uid 65534 (by an ACL entry) may write "
       "BULLETIN.BCM: " +
           kRemedy},
      {"settings that everyone may write",
       [](const Mailbox& box) {
         fs::permissions(box.PathOf("init.bcm"), fs::perms(0666));
       },
       [](const Mailbox& box, const Decoy& decoy, const Mailbox& scratch) {
         const std::string settings =
             Stash(scratch, "init.bcm",
                   CrLf({"INFOPATH " + decoy.tree().root(), "BOXHEADER Box"}));
         ASSERT_TRUE(
             AsAccount("cat " + settings + " > " + box.PathOf("init.bcm")));
       },
       "belongs to root, but its group or others may write init.bcm: " +
           kRemedy},
      {"a mailbox directory that an ACL entry lets the account write",
       [](const Mailbox& box) {
         SetAcl("setfacl -m u:65534:rwx " + box.root());
       },
       [](const Mailbox& box, const Decoy& decoy, const Mailbox& scratch) {
         const std::string index =
             Stash(scratch, "index", CrLf({decoy.ClimbFromBoard() + "\\ALL"}));
         ASSERT_TRUE(AsAccount("mv " + box.PathOf("BULLETIN.BCM") + " " +
                               box.PathOf("OLD.BCM") + " && cp " + index + " " +
                               box.PathOf("BULLETIN.BCM")));
       },
       "belongs to root, but uid 65534 (by an ACL entry) may write it: " +
           kRemedy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoy decoy;
    Mailbox scratch;
    Mailbox box;
    LayRootsMailbox(box);
    c.rig(box);
    c.move(box, decoy, scratch);
    const std::vector<std::string> before = box.Files();

    const RunResult result = box.Run();

    ExpectRefused(
        result, kBanner,
        "boardbook2html: the current directory " + box.root() + " " + c.report);
    EXPECT_EQ(box.Files(), before);
    decoy.ExpectUntouched();
  }
}

// An INFOPATH directory of the account: the run takes on the account before
// it touches anything there, so a root-only file that the account links in
// stays unread, and the pages are the account's.
TEST(RootRightsTest, InfoPathDirectoryOfTheAccountIsTakenOn) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: runs the converter as root";
  Decoy decoy;
  Mailbox box;
  LayRootsMailbox(box, {"ALL", "BAD"});
  box.MakeDirectory("info/BAD");
  for (const char* path :
       {"info", "info/ALL", "info/ALL/list.bcm", "info/BAD"}) {
    Own(box.PathOf(path), kAccount);
  }
  fs::create_symlink(decoy.PathOf("secret"), box.PathOf("info/stash"));
  ASSERT_TRUE(AsAccount("mv " + box.PathOf("info/stash") + " " +
                        box.PathOf("info/BAD/list.bcm")));

  const RunResult result = box.Run();

  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(result.console,
            CompleteConsole(ProgressLine(1, "ALL") +
                            ProgressLine(1, "BAD", "   error 75")));
  EXPECT_NE(result.diagnostics.find(
                "boardbook2html: board BAD: cannot open INFO\\BAD\\list.bcm (" +
                decoy.PathOf("secret") + "): as " + AccountName() +
                ": Permission denied"),
            std::string::npos)
      << result.diagnostics;
  EXPECT_EQ(box.Read("info/ALL/list.htm"), BoardPageOf("ALL"));
  for (const char* page : {"info/bulletin.htm", "info/ALL/list.htm"}) {
    struct stat status {};
    ASSERT_EQ(stat(box.PathOf(page).c_str(), &status), 0) << page;
    EXPECT_EQ(status.st_uid, kAccount) << page;
  }
  ExpectNoSecretPublished(box);
  decoy.ExpectUntouched();
}

// While the run has root's rights, a board or sub-board directory that the
// account owns, or that the account's group may write, is a board failure
// 75 that names the directory and --user; nothing there is read, written or
// deleted, and the other boards convert.
TEST(RootRightsTest, BoardDirectoriesThatAnotherMayWriteFail) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: runs the converter as root";
  Decoy decoy;
  Mailbox box;
  LayRootsMailbox(box, {"ALL", " SUB", "BAD", "GRP"});
  box.Write("info/BAD/list.htm", kOldPage);
  box.Write("info/GRP/list.htm", kOldPage);
  for (const char* path : {"info/ALL/SUB", "info/ALL/SUB/list.bcm", "info/BAD",
                           "info/BAD/list.bcm", "info/BAD/list.htm"}) {
    Own(box.PathOf(path), kAccount);
  }
  ASSERT_EQ(chown(box.PathOf("info/GRP").c_str(), 0, kAccount), 0);
  fs::permissions(box.PathOf("info/GRP"), fs::perms(0775));
  // The account puts root's links to the secret in place of two lists.
  for (const std::string board : {"BAD", "GRP"}) {
    const std::string directory = box.PathOf("info/" + board);
    fs::create_symlink(decoy.PathOf("secret"), directory + "/stash");
    ASSERT_TRUE(
        AsAccount("mv " + directory + "/stash " + directory + "/list.bcm"));
  }
  const TreeState before = StateOf(box.PathOf("info"));

  const RunResult result = box.Run();

  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(result.console,
            CompleteConsole(ProgressLine(1, "ALL") +
                            ProgressLine(2, "ALL\\SUB", "   error 75") +
                            ProgressLine(1, "BAD", "   error 75") +
                            ProgressLine(1, "GRP", "   error 75")));
  const auto refusal = [&box](const std::string& board,
                              const std::string& directory,
                              const std::string& whose) {
    return "boardbook2html: board " + board + ": INFO\\" + board +
           "\\list.bcm: the directory " + box.PathOf("info/" + directory) +
           " " + whose + ", and root's rights are not used there: " + kRemedy;
  };
  const std::string& diagnostics = result.diagnostics;
  for (const std::string& report :
       {refusal("ALL\\SUB", "ALL/SUB", "belongs to uid 65534"),
        refusal("BAD", "BAD", "belongs to uid 65534"),
        refusal("GRP", "GRP",
                "belongs to root, but its group (gid 65534) may write it")}) {
    EXPECT_NE(diagnostics.find(report), std::string::npos) << diagnostics;
  }
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 3)
      << diagnostics;
  EXPECT_EQ(box.Read("info/ALL/list.htm"), BoardPageOf("ALL"));
  // The directories refused are as they were; ALL got its page, and info
  // the index page.
  TreeState after = StateOf(box.PathOf("info"));
  for (const char* written : {"ALL/list.htm", "bulletin.htm"}) {
    EXPECT_EQ(after.erase(written), 1u) << written;
  }
  EXPECT_EQ(after, before);
  ExpectNoSecretPublished(box);
  decoy.ExpectUntouched();
}

// An INFOPATH directory of root's that another may write, or one reached
// through a directory of the account's, ends the run before any page: the
// account could put root's link to any directory in its place.
TEST(RootRightsTest, InfoPathThatAnotherMayChangeIsRefused) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: runs the converter as root";
  struct Case {
    const char* what;
    std::string infoPath;
    std::function<void(const Mailbox&, const Decoy&)> rig;
    std::string report;  // after "boardbook2html: "
  };
  const Case cases[] = {
      {"everyone may write it", "info",
       [](const Mailbox& box, const Decoy&) {
         fs::permissions(box.PathOf("info"), fs::perms(0777));
       },
       "the INFOPATH directory INFO (@/info) belongs to root, but its group "
       "or others may write it: "},
      {"an ACL entry lets the account write it", "info",
       [](const Mailbox& box, const Decoy&) {
         SetAcl("setfacl -m u:65534:rwx " + box.PathOf("info"));
       },
       "the INFOPATH directory INFO (@/info) belongs to root, but uid 65534 "
       "(by an ACL entry) may write it: "},
      {"it lies in a directory of the account's", "web\\info",
       [](const Mailbox& box, const Decoy& decoy) {
         box.MakeDirectory("web");
         fs::rename(box.PathOf("info"), box.PathOf("web/info"));
         Own(box.PathOf("web"), kAccount);
         fs::create_symlink(decoy.tree().root(), box.PathOf("web/stash"));
         ASSERT_TRUE(AsAccount("mv " + box.PathOf("web/info") + " " +
                               box.PathOf("web/old") + " && mv " +
                               box.PathOf("web/stash") + " " +
                               box.PathOf("web/info")));
       },
       "WEB\\INFO\\bulletin.htm: the directory @/web belongs to uid 65534, "
       "and root's rights are not used there: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoy decoy;
    Mailbox box;
    LayRootsMailbox(box);
    box.Write("init.bcm", CrLf({"INFOPATH " + c.infoPath, "BOXHEADER Box"}));
    c.rig(box, decoy);
    const std::vector<std::string> before = box.Files();

    const RunResult result = box.Run();

    std::string report = "boardbook2html: " + c.report + kRemedy;
    report.replace(report.find('@'), 1, box.root());
    ExpectRefused(result, ConsoleStart(), report);
    EXPECT_EQ(box.Files(), before);
    decoy.ExpectUntouched();
  }
}

// Named, root keeps its rights on purpose: nothing is judged.
TEST(RootRightsTest, NamedRootConvertsWithoutTheChecks) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: runs the converter as root";
  Mailbox box;
  LayRootsMailbox(box, {"ALL", "BAD"});
  fs::permissions(box.PathOf("BULLETIN.BCM"), fs::perms(0666));
  Own(box.PathOf("info/BAD"), kAccount);

  const RunResult result =
      box.Run(StandardInput::Endless(), {"--user", "root"});

  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(result.diagnostics, "");
  EXPECT_EQ(result.console,
            CompleteConsole(ProgressLine(1, "ALL") + ProgressLine(1, "BAD")));
  EXPECT_EQ(box.Read("info/BAD/list.htm"), BoardPageOf("BAD"));
}

// A start that keeps root's capabilities across the switch (securebits that
// turn off their clearing, an inheritable set) ends the run before any file
// of the mailbox is read: the account's link to a root-only list stays
// unread.
TEST(RootRightsTest, SwitchThatLeavesCapabilitiesIsRefused) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: runs the converter as root";
  struct Case {
    const char* what;
    std::string setting;  // of setpriv
    std::string left;
  };
  const Case cases[] = {
      {"securebits that keep every capability", "--securebits=+no_setuid_fixup",
       "capabilities are left in its effective, permitted sets, and its "
       "securebits are 0x4 instead of the default 0"},
      {"an inheritable set", "--inh-caps=+chown",
       "capabilities are left in its inheritable set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoy decoy;
    Mailbox box;
    LayRootsMailbox(box, {"ALL", "BAD"});
    box.MakeDirectory("info/BAD");
    GiveToAccount(box);
    fs::create_symlink(decoy.PathOf("secret"), box.PathOf("info/stash"));
    ASSERT_TRUE(AsAccount("mv " + box.PathOf("info/stash") + " " +
                          box.PathOf("info/BAD/list.bcm")));
    const std::vector<std::string> before = box.Files();

    const RunResult result =
        box.RunProgram("/usr/bin/setpriv", StandardInput::Endless(), {},
                       {c.setting, ConverterBinary()});

    ExpectRefused(result, kBanner,
                  "boardbook2html: the switch to the account " + AccountName() +
                      " did not take: " + c.left + " (error 75");
    EXPECT_EQ(box.Files(), before);
    decoy.ExpectUntouched();
  }
}

}  // namespace
}  // namespace boardbook::testing
