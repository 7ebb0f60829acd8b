/*
 * Checks which account a run works under and what happens when it takes that account on, using
 * facts built by hand and a fake host instead of the system. The table tests pass facts to
 * ChooseAccount and ChoosePagesAccount, which return a kind, an account and a reason. The other
 * tests mostly call TakeRunAccount, and after it TakePagesAccount on the same host, then read back
 * the switches, identity and guard the host recorded. That order matters, because the second call
 * may end the guard that the first one set up.
 */
#include "run/run_account.h"

#include <gtest/gtest.h>

#include "support/fake_account_host.h"
#include "text/failure.h"

namespace boardbook {
namespace {

using Kind = AccountChoice::Kind;
using testing::FakeAccountHost;

// Expected reports below spell out 65534, so a change of these ids must be carried into those
// texts.
const Account kMailbox{"mailbox", 65534, 65534};
// Listed beside kMailbox in the switch test, so that the directory's uid has to pick the right one
// of two accounts.
const Account kOther{"other", 4242, 4242};

// The second field is quoted in refusals as what named the account; the third is the file that the
// remedy "(or USER NAME in ...)" points to.
AccountRequest Named(const std::string& name) {
  return {name, "--user", "/etc/boardbook2html.conf"};
}

// The facts of a process of `uid` that was asked for `request`.
AccountFacts Running(uid_t uid, AccountRequest request = {},
                     std::optional<Account> requested = std::nullopt) {
  AccountFacts facts;
  facts.runningUid = uid;
  facts.request = std::move(request);
  // A request with a name but no account here stands for a name the host does not know, as in the
  // nobody2 case.
  facts.requested = std::move(requested);
  return facts;
}

// The facts of root, asked for nothing, in the directory /srv/box.
AccountFacts RootIn(EntryOwner directory,
                    std::optional<Account> owner = std::nullopt,
                    std::vector<OwnedFile> files = {}) {
  // runningUid is not set: the callers count on its default being root's.
  AccountFacts facts;
  facts.directoryPath = "/srv/box";
  facts.directory = directory;
  facts.directoryOwner = std::move(owner);
  facts.runFiles = std::move(files);
  return facts;
}

// A named account is settled first: it must exist, and only root may take on one that is not its
// own. With nothing named, root goes by the owner of the directory, and if that is root itself, by
// who owns or may write the directory and the run's files.
TEST(RunAccountTest, ChoosesTheAccountOrRefuses) {
  struct Case {
    const char* what;
    AccountFacts facts;
    Kind kind;
    std::string account;  // of a switch
    std::string reason;   // a part of a refusal's reason
  };
  // The empty third field means that nobody but the owner may write the file. Putting "others"
  // there for BULLETIN.BCM turns the guarded case into a refusal.
  const std::vector<OwnedFile> rootsFiles = {{"init.bcm", 0, ""},
                                             {"BULLETIN.BCM", 0, ""}};
  const Case cases[] = {
      {"not root, nothing named", Running(1000), Kind::kStay, "", ""},
      {"not root, its own account named",
       Running(65534, Named("mailbox"), kMailbox), Kind::kStay, "", ""},
      {"not root, another account named",
       Running(1000, Named("mailbox"), kMailbox), Kind::kRefuse, "",
       "the account mailbox named by --user is another than the one "
       "running the program (uid 1000)"},
      {"an account that does not exist", Running(0, Named("nobody2")),
       Kind::kRefuse, "", "the account nobody2 named by --user does not exist"},
      {"not root, another account named in the configuration file",
       Running(1000, {"mailbox", "USER in /etc/b.conf", "/etc/b.conf"},
               kMailbox),
       Kind::kRefuse, "",
       "the account mailbox named by USER in /etc/b.conf is another than the "
       "one running the program (uid 1000); only root takes on another "
       "account"},
      {"root, an account named", Running(0, Named("mailbox"), kMailbox),
       Kind::kSwitch, "mailbox", ""},
      {"root, named in the configuration file",
       Running(0, {"mailbox", "USER in /etc/b.conf", "/etc/b.conf"}, kMailbox),
       Kind::kSwitch, "mailbox", ""},
      {"root in the account's directory", RootIn({65534, ""}, kMailbox),
       Kind::kSwitch, "mailbox", ""},
      {"root in a directory of a uid without an account",
       RootIn({4343, ""}), Kind::kRefuse, "",
       "/srv/box belongs to uid 4343, which has no account: name the "
       "mailbox's account with --user NAME"},
      {"root in its own directory with its own files",
       RootIn({0, ""}, std::nullopt, rootsFiles), Kind::kGuard, "", ""},
      {"root's directory, the settings of the account",
       RootIn({0, ""}, std::nullopt,
              {{"init.bcm", 0, ""}, {"INIT.BCM", 65534, ""}}),
       Kind::kRefuse, "",
       "/srv/box belongs to root, but INIT.BCM belongs to uid 65534: name "
       "the mailbox's account with --user NAME (or USER NAME in "},
      {"root's directory, the board index of the account",
       RootIn({0, ""}, std::nullopt, {{"BULLETIN.BCM", 65534, ""}}),
       Kind::kRefuse, "", "but BULLETIN.BCM belongs to uid 65534"},
      {"root's directory, a board index of root's that others may write",
       RootIn({0, ""}, std::nullopt,
              {{"init.bcm", 0, ""}, {"BULLETIN.BCM", 0, "others"}}),
       Kind::kRefuse, "",
       "/srv/box belongs to root, but others may write BULLETIN.BCM: name "
       "the mailbox's account with --user NAME (or USER NAME in "},
      {"root's directory that another group may write",
       RootIn({0, "its group (gid 1001)"}, std::nullopt, rootsFiles),
       Kind::kRefuse, "",
       "/srv/box belongs to root, but its group (gid 1001) may write it: "
       "name the mailbox's account with --user NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AccountChoice choice = ChooseAccount(c.facts);
    EXPECT_EQ(choice.kind, c.kind);
    // Compared in every case, so a choice that is no switch must leave the account's name empty.
    EXPECT_EQ(choice.account.name, c.account);
    if (c.kind == Kind::kRefuse) {
      // Only a part is looked for: some rows end at "USER NAME in " because RootIn leaves the
      // request, and so the file's name, at its default. A refusal row with an empty reason would
      // match any text.
      EXPECT_NE(choice.reason.find(c.reason), std::string::npos)
          << choice.reason;
    }
  }
}

TEST(RunAccountTest, TheSwitchSetsEveryIdAndIsChecked) {
  {
    SCOPED_TRACE("a switch that takes");
    FakeAccountHost host;
    host.accounts = {kMailbox, kOther};
    host.groups["mailbox"] = {100, 65534};
    // The request is empty, so the owner of this directory, uid 65534, is what leads to the
    // mailbox account.
    host.directory = {65534, ""};
    const std::optional<Account> taken = TakeRunAccount(host, {}).account;
    // Stops the test here if no account was taken, before the empty optional is dereferenced.
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name, "mailbox");
    EXPECT_EQ(host.switches, std::vector<std::string>{"mailbox"});
    // An empty text means that user ids, group ids and supplementary groups all match, so the
    // switch must have set the groups of the account too.
    EXPECT_EQ(IdentityMismatch(host.identity, kMailbox,
                               std::vector<gid_t>{100, 65534}),
              "");
  }
  // The two ways a switch goes wrong: the host refuses it, or it reports success and leaves the
  // user ids at 0. The second is found only by reading the identity back after the switch.
  struct Case {
    const char* what;
    bool fails;
    bool ignoresUser;
    const char* report;
  };
  const Case cases[] = {
      {"a refused switch", true, false, "setresuid refused"},
      {"a switch that leaves the user ids", false, true,
       "the switch to the account mailbox did not take: the user ids are 0, "
       "0, 0 instead of 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAccountHost host;
    host.accounts = {kMailbox};
    host.switchFails = c.fails;
    host.switchIgnoresUser = c.ignoresUser;
    try {
      TakeRunAccount(host, Named("mailbox"));
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::kAccessDenied);
      EXPECT_STREQ(failure.what(), c.report);
    }
  }
}

TEST(RunAccountTest, ARunThatStaysTakesOnNoAccount) {
  FakeAccountHost host;
  // Setting the effective uid alone is enough for the run to count as the mailbox's own, so naming
  // that account asks for no switch.
  host.identity.effectiveUid = 65534;
  host.accounts = {kMailbox};
  EXPECT_EQ(TakeRunAccount(host, Named("mailbox")).account, std::nullopt);
  EXPECT_TRUE(host.switches.empty());
}

// The pages' directory decides here, not the requested name. Other writers lead to a refusal only
// when root owns the directory; when an account owns it, the run switches to that account whoever
// else may write.
TEST(RunAccountTest, ChoosesForTheInfoPathDirectory) {
  struct Case {
    const char* what;
    OwnedFile directory;
    std::optional<Account> owner;
    Kind kind;
    std::string account;
    std::string reason;
  };
  const Case cases[] = {
      {"root's alone", {"/srv/www/boards", 0, ""}, {}, Kind::kGuard, "", ""},
      {"the account's", {"/srv/www/boards", 65534, ""}, kMailbox, Kind::kSwitch,
       "mailbox", ""},
      {"the account's, whoever else may write it",
       {"/srv/www/boards", 65534, "others"}, kMailbox, Kind::kSwitch, "mailbox",
       ""},
      {"of a uid without an account",
       {"/srv/www/boards", 4343, ""},
       {},
       Kind::kRefuse,
       "",
       "the INFOPATH directory \\SRV\\WWW\\BOARDS (/srv/www/boards) belongs "
       "to uid 4343, which has no account: name the mailbox's account with "
       "--user NAME (or USER NAME in /etc/boardbook2html.conf)"},
      {"root's, another group may write it",
       {"/srv/www/boards", 0, "its group (gid 33)"},
       {},
       Kind::kRefuse,
       "",
       "the INFOPATH directory \\SRV\\WWW\\BOARDS (/srv/www/boards) belongs "
       "to root, but its group (gid 33) may write it: name the mailbox's "
       "account with --user NAME (or USER NAME in /etc/boardbook2html.conf)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name x matches no owner and must not influence the choice; the request only supplies the
    // option and file quoted in the remedy.
    const AccountChoice choice = ChoosePagesAccount(
        {Named("x"), "\\SRV\\WWW\\BOARDS", c.directory, c.owner});
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.account.name, c.account);
    // Compared whole, unlike in ChoosesTheAccountOrRefuses, so a switch or a guard must give no
    // reason at all.
    EXPECT_EQ(choice.reason, c.reason);
  }
}

// Root in a tree of root's alone keeps its rights under the guard, until
// the pages' directory of an account makes it take that account on.
TEST(RunAccountTest, RootKeepsItsRightsUnderTheGuardUntilTheInfoPath) {
  FakeAccountHost host;
  host.accounts = {kMailbox};
  host.files = {{"init.bcm", 0, ""}, {"BULLETIN.BCM", 0, ""}};
  const AccountRequest request{std::nullopt, "--user", "/etc/b.conf"};
  EXPECT_TRUE(TakeRunAccount(host, request).rootsRightsKept);
  EXPECT_EQ(host.guardRemedy,
            "name the mailbox's account with --user NAME (or USER NAME in "
            "/etc/b.conf)");
  EXPECT_TRUE(host.switches.empty());

  // The pages' directory still has the fake's default owner, so nothing changes: no switch, and
  // the guard stays on.
  TakePagesAccount(host, request, "INFO", "INFO\\bulletin.htm");
  EXPECT_TRUE(host.switches.empty());
  EXPECT_TRUE(host.guardRemedy.has_value());

  // Now uid 65534 owns the directory, so the same call switches to mailbox and lifts the guard,
  // which is only for a run that keeps root's rights.
  host.pagesDirectory = {"/srv/box/info", 65534, ""};
  TakePagesAccount(host, request, "INFO", "INFO\\bulletin.htm");
  EXPECT_EQ(host.switches, std::vector<std::string>{"mailbox"});
  EXPECT_FALSE(host.guardRemedy.has_value());

  // Named, root is only the named account: no guard.
  FakeAccountHost named;
  named.accounts = {{"root", 0, 0}};
  EXPECT_FALSE(TakeRunAccount(named, Named("root")).rootsRightsKept);
  EXPECT_FALSE(named.guardRemedy.has_value());
}

TEST(RunAccountTest, ASwitchThatLeavesCapabilitiesIsRefused) {
  struct Case {
    const char* what;
    // In order: the effective, permitted, inheritable and ambient sets, then the securebits.
    Capabilities left;
    std::string report;  // empty: the switch takes
  };
  const Case cases[] = {
      {"nothing left", {}, ""},
      {"securebits that keep every capability",
       {0x1ffffffffff, 0x1ffffffffff, 0, 0, 0x4},
       "the switch to the account mailbox did not take: capabilities are left "
       "in its effective, permitted sets, and its securebits are 0x4 instead "
       "of the default 0"},
      {"an inheritable set", {0, 0, 0x400, 0, 0},
       "the switch to the account mailbox did not take: capabilities are left "
       "in its inheritable set"},
      {"an ambient set", {0, 0, 0, 0x1, 0},
       "the switch to the account mailbox did not take: capabilities are left "
       "in its ambient set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAccountHost host;
    host.accounts = {kMailbox};
    host.capabilities = c.left;
    try {
      TakeRunAccount(host, Named("mailbox"));
      // Reached only when nothing was thrown, so a row that expects a report fails here with that
      // report against the empty text.
      EXPECT_EQ(c.report, "");
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::kAccessDenied);
      EXPECT_EQ(failure.what(), c.report);
    }
  }
  // Root named on purpose keeps root's capabilities.
  FakeAccountHost root;
  root.accounts = {{"root", 0, 0}};
  // The same full sets that are refused after a switch to mailbox are accepted for root.
  root.capabilities = {0x1ffffffffff, 0x1ffffffffff, 0, 0, 0};
  EXPECT_NO_THROW(TakeRunAccount(root, Named("root")));
}

TEST(RunAccountTest, IdentityMismatchNamesWhatDidNotTake) {
  const std::vector<gid_t> groups = {65534};
  // All six user and group ids are equal, so each copy below differs from a full match in one
  // field only.
  ProcessIdentity taken{65534, 65534, 65534, 65534, 65534, 65534, groups};
  EXPECT_EQ(IdentityMismatch(taken, kMailbox, groups), "");
  ProcessIdentity savedRoot = taken;
  // A saved uid of 0 would let the process take root's rights back later, so it counts as a
  // mismatch even though the real and effective ids are right.
  savedRoot.savedUid = 0;
  EXPECT_NE(IdentityMismatch(savedRoot, kMailbox, groups), "");
  ProcessIdentity rootGroup = taken;
  rootGroup.effectiveGid = 0;
  EXPECT_NE(IdentityMismatch(rootGroup, kMailbox, groups).find("group ids"),
            std::string::npos);
  ProcessIdentity rootsGroups = taken;
  // The account's own group is still in the list; the extra group 0 alone makes it a mismatch.
  rootsGroups.groups = {0, 65534};
  EXPECT_EQ(IdentityMismatch(rootsGroups, kMailbox, groups),
            "the supplementary groups are not the account's");
}

}  // namespace
}  // namespace boardbook
