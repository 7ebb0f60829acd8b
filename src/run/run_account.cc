#include "run/run_account.h"

#include <sys/stat.h>

#include "platform/host_errors.h"
#include "text/failure.h"

namespace boardbook {
namespace {

AccountChoice Refuse(std::string reason) {
  return {AccountChoice::Kind::kRefuse, {}, std::move(reason)};
}

std::string UidText(uid_t uid) { return "uid " + std::to_string(uid); }

// What a refusal asks the operator to do.
std::string NameTheAccount(const AccountRequest& request) {
  return ": name the mailbox's account with --user NAME (or USER NAME in " +
         request.configFile + ")";
}

}  // namespace

AccountChoice ChooseAccount(const AccountFacts& facts) {
  const AccountRequest& request = facts.request;
  if (request.name && !facts.requested) {
    return Refuse("the account " + *request.name + " named by " +
                  request.namedBy + " does not exist");
  }
  if (facts.runningUid != 0) {
    if (facts.requested && facts.requested->uid != facts.runningUid) {
      return Refuse(
          "the account " + *request.name + " named by " + request.namedBy +
          " is another than the one running the program (" +
          UidText(facts.runningUid) + "); only root takes on another account");
    }
    return {};
  }
  if (facts.requested)
    return {AccountChoice::Kind::kSwitch, *facts.requested, ""};

  const std::string directory = "the current directory " + facts.directoryPath;
  if (facts.directory.uid != 0) {
    if (!facts.directoryOwner) {
      return Refuse(directory + " belongs to " + UidText(facts.directory.uid) +
                    ", which has no account" + NameTheAccount(request));
    }
    return {AccountChoice::Kind::kSwitch, *facts.directoryOwner, ""};
  }
  if ((facts.directory.mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Refuse(directory +
                  " belongs to root, but its group or others may write it" +
                  NameTheAccount(request));
  }
  for (const OwnedFile& file : facts.runFiles) {
    if (file.uid != 0) {
      return Refuse(directory + " belongs to root, but " + file.name +
                    " belongs to " + UidText(file.uid) +
                    NameTheAccount(request));
    }
  }
  return {};
}

std::string IdentityMismatch(const ProcessIdentity& now, const Account& account,
                             std::span<const gid_t> groups) {
  const uid_t uid = account.uid;
  const gid_t gid = account.gid;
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
  if (!std::equal(now.groups.begin(), now.groups.end(), groups.begin(),
                  groups.end())) {
    return "the supplementary groups are not the account's";
  }
  return "";
}

std::optional<Account> TakeRunAccount(AccountHost& host,
                                      const AccountRequest& request) {
  AccountFacts facts;
  facts.runningUid = host.Identity().effectiveUid;
  facts.request = request;
  if (request.name) facts.requested = host.FindAccount(*request.name);
  if (facts.runningUid == 0 && !request.name) {
    facts.directoryPath = AbsoluteHostPath(".");
    facts.directory = host.CurrentDirectory();
    if (facts.directory.uid != 0) {
      facts.directoryOwner = host.FindAccount(facts.directory.uid);
    } else {
      facts.runFiles = host.OwnersInCurrentDirectory(kRunFileNames);
    }
  }

  const AccountChoice choice = ChooseAccount(facts);
  switch (choice.kind) {
    case AccountChoice::Kind::kStay:
      return std::nullopt;
    case AccountChoice::Kind::kRefuse:
      throw Failure(FailureNumber::kAccessDenied, choice.reason);
    case AccountChoice::Kind::kSwitch:
      break;
  }
  const Account& account = choice.account;
  const std::vector<gid_t> groups = host.GroupsOf(account);
  host.SwitchTo(account, groups);
  const std::string mismatch =
      IdentityMismatch(host.Identity(), account, groups);
  if (!mismatch.empty()) {
    throw Failure(FailureNumber::kAccessDenied,
                  "the switch to the account " + account.name +
                      " did not take: " + mismatch);
  }
  return account;
}

}  // namespace boardbook
