/*
 * Decides whose rights a run uses and puts the decision into effect. The choosers work on plain
 * facts and never call the host: TakeRunAccount and TakePagesAccount gather the facts through
 * AccountHost, pass them to a chooser and hand the resulting choice to Take, which stays, guards,
 * throws or switches. After a switch the process's identity is read afresh, and the run goes on
 * only if it matches. TakePagesAccount belongs after a TakeRunAccount that kept root's rights,
 * since its facts hold no running user.
 */
#include "run/run_account.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/host_errors.h"
#include "text/failure.h"

namespace boardbook {
namespace {

AccountChoice Refuse(std::string reason) {
  return {AccountChoice::Kind::kRefuse, {}, std::move(reason)};
}

std::string UidText(uid_t uid) { return "uid " + std::to_string(uid); }

// What a refusal asks the operator to do.
std::string Remedy(const AccountRequest& request) {
  return "name the mailbox's account with --user NAME (or USER NAME in " +
         request.configFile + ")";
}

// The same after the reason.
std::string NameTheAccount(const AccountRequest& request) {
  return ": " + Remedy(request);
}

// The choice that `directory` (as reports name it), owned by `uid` and
// writable by `writers` besides, makes: a switch to its owner's account
// `owner` when that is not root, a refusal when there is no such account or
// the directory is root's but another may write it; nothing when it is
// root's alone.
std::optional<AccountChoice> ChooseByDirectory(
    const std::string& directory, uid_t uid, const std::string& writers,
    const std::optional<Account>& owner, const AccountRequest& request) {
  // For an owner other than root `writers` is not looked at: uid 1000 with an account gives a
  // switch even when others may write the directory, because root's rights are given up then.
  if (uid != 0) {
    if (!owner) {
      return Refuse(directory + " belongs to " + UidText(uid) +
                    ", which has no account" + NameTheAccount(request));
    }
    return AccountChoice{AccountChoice::Kind::kSwitch, *owner, ""};
  }
  if (!writers.empty()) {
    return Refuse(directory + " belongs to root, but " + writers +
                  " may write it" + NameTheAccount(request));
  }
  // No choice yet: ChooseAccount goes on to the run files, while ChoosePagesAccount turns this
  // into a guard.
  return std::nullopt;
}

}  // namespace

AccountChoice ChooseAccount(const AccountFacts& facts) {
  const AccountRequest& request = facts.request;
  // Tested before the running uid, so an unknown name is refused for every user instead of being
  // ignored.
  if (request.name && !facts.requested) {
    return Refuse("the account " + *request.name + " named by " +
                  request.namedBy + " does not exist");
  }
  if (facts.runningUid != 0) {
    // Only uids are compared, so a user who names the account already running stays. Reading
    // *request.name relies on `requested` being set only for a named request, as TakeRunAccount
    // does.
    if (facts.requested && facts.requested->uid != facts.runningUid) {
      return Refuse(
          "the account " + *request.name + " named by " + request.namedBy +
          " is another than the one running the program (" +
          UidText(facts.runningUid) + "); only root takes on another account");
    }
    return {};
  }
  // A named account overrides whatever the directory says. Naming an account of uid 0 also gives a
  // switch, not a guard, so Take then leaves the guard alone.
  if (facts.requested)
    return {AccountChoice::Kind::kSwitch, *facts.requested, ""};

  const std::string directory = "the current directory " + facts.directoryPath;
  if (std::optional<AccountChoice> choice = ChooseByDirectory(
          directory, facts.directory.uid, facts.directory.writers,
          facts.directoryOwner, request)) {
    return *choice;
  }
  // Reached only when the directory is root's alone. The first file that fails ends the search,
  // and an empty list leads to the guard.
  for (const OwnedFile& file : facts.runFiles) {
    if (file.uid != 0) {
      return Refuse(directory + " belongs to root, but " + file.name +
                    " belongs to " + UidText(file.uid) +
                    NameTheAccount(request));
    }
    if (!file.writers.empty()) {
      return Refuse(directory + " belongs to root, but " + file.writers +
                    " may write " + file.name + NameTheAccount(request));
    }
  }
  return {AccountChoice::Kind::kGuard, {}, ""};
}

AccountChoice ChoosePagesAccount(const PagesDirectoryFacts& facts) {
  const std::string directory =
      "the INFOPATH directory " +
      (facts.infoPath.empty()
           ? facts.directory.name
           : facts.infoPath + " (" + facts.directory.name + ")");
  return ChooseByDirectory(directory, facts.directory.uid,
                           facts.directory.writers, facts.owner, facts.request)
      .value_or(AccountChoice{AccountChoice::Kind::kGuard, {}, ""});
}

std::string IdentityMismatch(const ProcessIdentity& now, const Account& account,
                             std::span<const gid_t> groups) {
  const uid_t uid = account.uid;
  const gid_t gid = account.gid;
  // The saved id counts too: 1000, 1000, 0 is a mismatch, as a process can return to its saved
  // uid.
  if (now.realUid != uid || now.effectiveUid != uid || now.savedUid != uid) {
    return "the user ids are " + std::to_string(now.realUid) + ", " +
           std::to_string(now.effectiveUid) + ", " +
           std::to_string(now.savedUid) + " instead of " + std::to_string(uid);
  }
  if (now.realGid != gid || now.effectiveGid != gid || now.savedGid != gid) {
    return "the group ids are " + std::to_string(now.realGid) + ", " +
           std::to_string(now.effectiveGid) + ", " +
           std::to_string(now.savedGid) + " instead of " + std::to_string(gid);
  }
  // Compares length and order, so both lists must be sorted alike: {4, 20} against {20, 4} would
  // be reported as a mismatch.
  if (!std::equal(now.groups.begin(), now.groups.end(), groups.begin(),
                  groups.end())) {
    return "the supplementary groups are not the account's";
  }
  return "";
}

std::string RootLeftBehind(const Capabilities& capabilities) {
  std::string sets;
  const auto add = [&sets](std::uint64_t set, const char* name) {
    if (set == 0) return;
    if (!sets.empty()) sets += ", ";
    sets += name;
  };
  add(capabilities.effective, "effective");
  add(capabilities.permitted, "permitted");
  add(capabilities.inheritable, "inheritable");
  add(capabilities.ambient, "ambient");
  std::string left;
  if (!sets.empty()) {
    // A comma appears only between two names, so it decides the plural: "effective set", but
    // "effective, permitted sets".
    left = "capabilities are left in its " + sets + " set" +
           (sets.find(',') != std::string::npos ? "s" : "");
  }
  if (capabilities.securebits != 0) {
    if (!left.empty()) left += ", and ";
    char bits[16];
    std::snprintf(bits, sizeof bits, "%#x", capabilities.securebits);
    left += std::string("its securebits are ") + bits +
            " instead of the default 0";
  }
  return left;
}

namespace {

// Takes on `account` and checks that nothing of root's is left.
void SwitchTo(AccountHost& host, const Account& account) {
  // The list is fetched once, before the switch, and serves both the switch and the check of its
  // result.
  const std::vector<gid_t> groups = host.GroupsOf(account);
  host.SwitchTo(account, groups);
  std::string mismatch = IdentityMismatch(host.Identity(), account, groups);
  // An account of uid 0 may keep its capabilities, so they are checked for other accounts only.
  if (mismatch.empty() && account.uid != 0) {
    mismatch = RootLeftBehind(host.CapabilitiesNow());
  }
  // Nothing is switched back before the throw, so the caller must not go on with the run after
  // this failure.
  if (!mismatch.empty()) {
    throw Failure(FailureNumber::kAccessDenied,
                  "the switch to the account " + account.name +
                      " did not take: " + mismatch);
  }
}

// Carries out `choice`.
TakenAccount Take(AccountHost& host, const AccountChoice& choice,
                  const AccountRequest& request) {
  switch (choice.kind) {
    case AccountChoice::Kind::kStay:
      return {};
    case AccountChoice::Kind::kGuard:
      host.GuardRootsRights(Remedy(request));
      return {std::nullopt, true};
    case AccountChoice::Kind::kRefuse:
      throw Failure(FailureNumber::kAccessDenied, choice.reason);
    case AccountChoice::Kind::kSwitch:
      break;
  }
  SwitchTo(host, choice.account);
  return {choice.account, false};
}

}  // namespace

TakenAccount TakeRunAccount(AccountHost& host, const AccountRequest& request) {
  AccountFacts facts;
  facts.runningUid = host.Identity().effectiveUid;
  facts.request = request;
  if (request.name) facts.requested = host.FindAccount(*request.name);
  // These facts are gathered only where ChooseAccount reads them; in other cases they keep their
  // defaults.
  if (facts.runningUid == 0 && !request.name) {
    facts.directoryPath = AbsoluteHostPath(".");
    facts.directory = host.CurrentDirectory();
    if (facts.directory.uid != 0) {
      facts.directoryOwner = host.FindAccount(facts.directory.uid);
    } else if (facts.directory.writers.empty()) {
      // The files are left out when others may write the directory: ChooseAccount refuses before
      // it would take the empty list for a good one.
      facts.runFiles = host.OwnersInCurrentDirectory(kRunFileNames);
    }
  }
  return Take(host, ChooseAccount(facts), request);
}

std::optional<Account> TakePagesAccount(AccountHost& host,
                                        const AccountRequest& request,
                                        std::string_view infoPath,
                                        std::string_view indexPagePath) {
  PagesDirectoryFacts facts;
  facts.request = request;
  facts.infoPath = std::string(infoPath);
  facts.directory = host.DirectoryOfPage(indexPagePath);
  if (facts.directory.uid != 0) {
    facts.owner = host.FindAccount(facts.directory.uid);
  }
  // A guard choice yields no account, and makes Take call GuardRootsRights again after
  // TakeRunAccount did, so the host must accept a repeated call.
  return Take(host, ChoosePagesAccount(facts), request).account;
}

}  // namespace boardbook
