// Run as root over a tree that the mailbox server's account owns, the
// converter works with that account's rights: what the account writes into
// its files (an INFOPATH, a board name) or moves into its tree (root's
// links) reaches nothing outside what the account itself may write or
// read. Each case runs the real converter as root and compares a decoy tree
// outside the mailbox, bytes, modes and owners, before and after.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>

#include "host/account_fixture.h"
#include "host/host_fixture.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {
namespace fs = std::filesystem;

// The settings, the board index and the list of a mailbox with one board,
// ALL, of one message.
void WriteOneBoard(const Mailbox& box) {
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER Box"}));
  box.Write("BULLETIN.BCM", CrLf({"ALL"}));
  box.Write("info/ALL/list.bcm", kList);
}

// The account's settings, board index and boards ALL (one message) and
// BAD, as `rig` leaves them.
struct Case {
  const char* what;
  std::function<void(const Mailbox&, const Decoy&)> rig;
  // After the switch: the rig's move happens once the tree is the
  // account's, through the account itself.
  std::function<void(const Mailbox&, const Decoy&)> accountMoves;
  int exitStatus;
  std::string reportPart;  // found in standard error
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoy decoy;
    Mailbox box;
    box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER Box"}));
    box.Write("BULLETIN.BCM", CrLf({"ALL", "BAD"}));
    box.Write("info/ALL/list.bcm", kList);
    box.MakeDirectory("info/BAD");
    if (c.rig) c.rig(box, decoy);
    GiveToAccount(box);
    if (c.accountMoves) c.accountMoves(box, decoy);

    const RunResult result = box.Run();

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.diagnostics;
    EXPECT_NE(result.diagnostics.find(c.reportPart), std::string::npos)
        << result.diagnostics;
    decoy.ExpectUntouched();
    ExpectNoSecretPublished(box);
  }
}

TEST(AccountTest, SettingsOfTheAccountReachNothingOutsideItsRights) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: gives the tree to uid 65534";
  RunCases({
      {"INFOPATH names root's directory",
       [](const Mailbox& box, const Decoy& decoy) {
         box.Write("init.bcm", CrLf({"INFOPATH " + decoy.tree().root(),
                                     "BOXHEADER Box\nINJECTED"}));
       },
       {},
       1,
       "(error 75: access denied)"},
      {"INFOPATH climbs out with ..",
       [](const Mailbox& box, const Decoy& decoy) {
         box.Write("init.bcm",
                   CrLf({"INFOPATH ..\\" +
                         fs::path(decoy.tree().root()).filename().string()}));
       },
       {},
       1,
       "(error 75: access denied)"},
  });
}

TEST(AccountTest, BoardNamesOfTheAccountReachNothingOutsideItsRights) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: gives the tree to uid 65534";
  const std::string up = "..\\..\\";
  RunCases({
      {"a board that climbs to root's board with a list",
       [&up](const Mailbox& box, const Decoy& decoy) {
         box.Write(
             "BULLETIN.BCM",
             CrLf({"ALL",
                   up + fs::path(decoy.tree().root()).filename().string() +
                       "\\ALL"}));
       },
       {},
       0,
       "(error 75: access denied)"},
      {"a board that climbs to root's page without a list",
       [&up](const Mailbox& box, const Decoy& decoy) {
         box.Write(
             "BULLETIN.BCM",
             CrLf({"ALL",
                   up + fs::path(decoy.tree().root()).filename().string() +
                       "\\OLD"}));
       },
       {},
       0,
       "(error 53: file not found)"},
  });
}

TEST(AccountTest, LinksOfRootMovedByTheAccountGiveItNoMoreRights) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: gives the tree to uid 65534";
  // Root's links and hard links, made in the tree, and moved by the
  // account to the board's list or page.
  const auto rootsLink = [](const std::string& target) {
    return [target](const Mailbox& box, const Decoy& decoy) {
      fs::create_symlink(decoy.PathOf(target), box.PathOf("info/stash"));
    };
  };
  const auto moveTo = [](const std::string& name) {
    return [name](const Mailbox& box, const Decoy&) {
      ASSERT_TRUE(AsAccount("mv " + box.PathOf("info/stash") + " " +
                            box.PathOf("info/BAD/" + name)));
    };
  };
  RunCases({
      {"root's link to a root-only file moved to list.bcm", rootsLink("secret"),
       moveTo("list.bcm"), 0, "BAD"},
      {"root's link to root's page moved to list.htm",
       rootsLink("ALL/list.htm"),
       [](const Mailbox& box, const Decoy&) {
         ASSERT_TRUE(AsAccount("cp " + box.PathOf("info/ALL/list.bcm") + " " +
                               box.PathOf("info/BAD/list.bcm")));
         ASSERT_TRUE(AsAccount("mv " + box.PathOf("info/stash") + " " +
                               box.PathOf("info/BAD/list.htm")));
       },
       0, "BAD"},
      {"root's hard link of a root-only file moved to list.bcm",
       {},
       [&moveTo](const Mailbox& box, const Decoy& decoy) {
         fs::create_hard_link(decoy.PathOf("secret"), box.PathOf("info/stash"));
         moveTo("list.bcm")(box, decoy);
       },
       0,
       "BAD"},
  });
}

// The pages of a run as root over the account's tree are the account's, as
// if it had run the converter itself.
TEST(AccountTest, PagesWrittenAsRootBelongToTheAccount) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: gives the tree to uid 65534";
  Mailbox box;
  box.Write("init.bcm", CrLf({"INFOPATH info", "BOXHEADER Box"}));
  box.Write("BULLETIN.BCM", CrLf({"ALL"}));
  box.Write("info/ALL/list.bcm", kList);
  GiveToAccount(box);

  const RunResult result = box.Run();

  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(result.diagnostics, "");
  EXPECT_EQ(box.Read("info/ALL/list.htm"), BoardPageOf("ALL"));
  for (const char* page : {"info/bulletin.htm", "info/ALL/list.htm"}) {
    struct stat status {};
    ASSERT_EQ(stat(box.PathOf(page).c_str(), &status), 0) << page;
    EXPECT_EQ(status.st_uid, kAccount) << page;
    EXPECT_EQ(status.st_gid, kAccount) << page;
  }
}

// A file or directory of root's that the account may not read or search
// fails as it would for the account itself, and the report says whose
// access was refused: the run's, once it took on the account.
TEST(AccountTest, RefusedAccessNamesTheAccountTheRunTookOn) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: gives the tree to uid 65534";
  struct Refusal {
    const char* what;
    const char* rootsOnly;  // made root's, mode 0700 or 0600
    int exitStatus;
    std::string report;  // a line of standard error
  };
  const std::string as = ": as " + AccountName() + ": Permission denied";
  const Refusal refusals[] = {
      {"a list", "info/ALL/list.bcm", 0,
       "boardbook2html: board ALL: cannot open INFO\\ALL\\list.bcm "
       "(@/info/ALL/list.bcm)" + as + " (error 75: access denied)"},
      {"a board directory", "info/ALL", 0,
       "boardbook2html: board ALL: INFO\\ALL\\list.bcm: cannot search "
       "@/info/ALL" + as + " (error 75: access denied)"},
      {"the settings file", "init.bcm", 1,
       "boardbook2html: cannot open init.bcm (@/init.bcm)" + as +
           " (error 75: access denied)"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    WriteOneBoard(box);
    GiveToAccount(box);
    const std::string rootsOnly = box.PathOf(c.rootsOnly);
    Own(rootsOnly, 0);
    fs::permissions(rootsOnly, fs::is_directory(rootsOnly) ? fs::perms(0700)
                                                           : fs::perms(0600));

    const RunResult result = box.Run();

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.diagnostics;
    std::string report = c.report;
    for (std::size_t at; (at = report.find('@')) != std::string::npos;) {
      report.replace(at, 1, fs::canonical(box.root()).string());
    }
    EXPECT_EQ(result.diagnostics, report + "\n");
  }
}

// Where it cannot tell whose rights to take, root converts nothing and asks
// for --user; named, the account is taken on.
TEST(AccountTest, RootsDirectoryWithFilesOfTheAccountIsRefused) {
  if (!RunAsRoot()) GTEST_SKIP() << "needs root: gives files to uid 65534";
  struct Refusal {
    const char* what;
    std::function<void(const Mailbox&)> rig;
    std::string reportPart;
  };
  const Refusal refusals[] = {
      {"the settings are the account's",
       [](const Mailbox& box) { Own(box.PathOf("init.bcm"), kAccount); },
       "belongs to root, but init.bcm belongs to uid 65534: name the "
       "mailbox's account with --user NAME"},
      {"the board index is the account's",
       [](const Mailbox& box) { Own(box.PathOf("BULLETIN.BCM"), kAccount); },
       "but BULLETIN.BCM belongs to uid 65534"},
      {"others may write the directory",
       [](const Mailbox& box) { fs::permissions(box.root(), fs::perms(0777)); },
       "belongs to root, but its group or others may write it: name the "
       "mailbox's account with --user NAME"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    WriteOneBoard(box);
    box.Write("info/bulletin.htm", kDecoyPage);
    for (const char* path : {"info", "info/ALL", "info/bulletin.htm"}) {
      Own(box.PathOf(path), kAccount);
    }
    fs::permissions(box.root(), fs::perms(0755));
    c.rig(box);
    const std::vector<std::string> before = box.Files();

    const RunResult refused = box.Run();

    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.console, CrLf({"Boardbook to HTML KELPA V1.15", "", ""}));
    EXPECT_NE(refused.diagnostics.find(c.reportPart), std::string::npos)
        << refused.diagnostics;
    EXPECT_EQ(std::count(refused.diagnostics.begin(), refused.diagnostics.end(),
                         '\n'),
              1);
    EXPECT_EQ(box.Files(), before);
    EXPECT_EQ(box.Read("info/bulletin.htm"), kDecoyPage);

    // Named, the account converts the boards it may write.
    const RunResult named =
        box.Run(StandardInput::Endless(), {"--user", AccountName()});
    EXPECT_EQ(named.exitStatus, 0) << named.diagnostics;
    EXPECT_EQ(box.Read("info/ALL/list.htm"), BoardPageOf("ALL"));
  }
}

TEST(AccountTest, AnotherAccountCanOnlyBeTakenOnByRoot) {
  Mailbox box;
  box.Write("init.bcm", CrLf({"INFOPATH info"}));
  box.Write("BULLETIN.BCM", CrLf({"ALL"}));
  box.Write("info/ALL/list.bcm", kList);
  if (RunAsRoot()) GiveToAccount(box);
  const auto run = [&box](const std::vector<std::string>& arguments) {
    if (!RunAsRoot()) return box.Run(StandardInput::Endless(), arguments);
    return box.RunProgram(
        ConverterBinary(), StandardInput::Endless(),
        [] {
          if (setgroups(0, nullptr) != 0 || setgid(kAccount) != 0 ||
              setuid(kAccount) != 0) {
            _exit(125);
          }
        },
        arguments);
  };
  const RunResult other = run({"--user", "root"});
  EXPECT_EQ(other.exitStatus, 1);
  EXPECT_NE(other.diagnostics.find(
                "the account root named by --user is another than the one "
                "running the program (uid "),
            std::string::npos)
      << other.diagnostics;
  EXPECT_FALSE(box.Exists("info/bulletin.htm"));

  const RunResult missing = run({"--user", "no-such-account-here"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.diagnostics.find(
                "the account no-such-account-here named by --user does not "
                "exist"),
            std::string::npos)
      << missing.diagnostics;
  EXPECT_FALSE(box.Exists("info/bulletin.htm"));
}

// The run's own files must be regular files: a FIFO whose writer never
// writes, or a device, would hold the run for ever. The account's FIFO or
// link ends the run at once with error 75 and one line on standard error;
// nothing is written. The test's own timeout bounds the run.
TEST(AccountTest, RunFilesThatAreNotRegularEndTheRunAtOnce) {
  struct Waiting {
    const char* what;
    const char* file;  // made a FIFO, or linked to /dev/zero
    bool fifo;
    std::vector<std::string> arguments;
    std::string console;
  };
  const std::string banner = CrLf({"Boardbook to HTML KELPA V1.15", "", ""});
  const Waiting cases[] = {
      {"the settings file is a FIFO", "init.bcm", true, {}, banner},
      {"the board index is a FIFO", "BULLETIN.BCM", true, {}, ConsoleStart()},
      {"the settings file is a link to /dev/zero",
       "init.bcm",
       false,
       {},
       banner},
      {"the configuration file is a FIFO",
       "box.conf",
       true,
       {"--config", "box.conf"},
       banner},
  };
  for (const Waiting& c : cases) {
    SCOPED_TRACE(c.what);
    Decoy decoy;
    Mailbox box;
    WriteOneBoard(box);
    box.Write("info/bulletin.htm", kDecoyPage);
    std::filesystem::remove(box.PathOf(c.file));
    const std::string made = box.PathOf(c.file);
    if (RunAsRoot()) GiveToAccount(box);
    const std::string make =
        c.fifo ? "mkfifo " + made : "ln -s /dev/zero " + made;
    if (RunAsRoot()) {
      ASSERT_TRUE(AsAccount(make));
    } else {
      ASSERT_EQ(std::system(make.c_str()), 0);
    }
    // A writer that never writes: a read of the FIFO would wait for ever.
    std::optional<FifoEnd> writer;
    if (c.fifo) writer.emplace(FifoEnd::Feeder(made));
    const TreeState before = StateOf(box.root());

    std::vector<std::string> arguments = {"-s", "KILL", "10",
                                          ConverterBinary()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = box.RunProgram(
        "/usr/bin/timeout", StandardInput::Endless(), {}, arguments);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result.exitStatus, 1) << "137: killed by the test's timeout";
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(result.console, c.console);
    EXPECT_NE(result.diagnostics.find("not a regular file"), std::string::npos)
        << result.diagnostics;
    EXPECT_TRUE(result.diagnostics.ends_with(" (error 75: access denied)\n"))
        << result.diagnostics;
    EXPECT_EQ(
        std::count(result.diagnostics.begin(), result.diagnostics.end(), '\n'),
        1);
    EXPECT_EQ(StateOf(box.root()), before);
    decoy.ExpectUntouched();
  }
}

}  // namespace
}  // namespace boardbook::testing
