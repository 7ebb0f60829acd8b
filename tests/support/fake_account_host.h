// An AccountHost of plain data: its accounts, the process's identity and
// the current directory are what the test sets, and a switch changes the
// identity unless the test makes it fail or not take.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/account_host.h"
#include "text/failure.h"

namespace boardbook::testing {

class FakeAccountHost final : public AccountHost {
 public:
  ProcessIdentity identity;  // root, without groups, until set
  std::vector<Account> accounts;
  std::map<std::string, std::vector<gid_t>> groups;  // by account name
  EntryOwner directory{0, 040700};
  std::vector<OwnedFile> files;       // the current directory's entries
  bool switchFails = false;           // SwitchTo throws
  bool switchIgnoresUser = false;     // SwitchTo leaves the user ids alone
  std::vector<std::string> switches;  // the accounts switched to

  ProcessIdentity Identity() override { return identity; }
  std::optional<Account> FindAccount(std::string_view name) override {
    for (const Account& account : accounts) {
      if (account.name == name) return account;
    }
    return std::nullopt;
  }
  std::optional<Account> FindAccount(uid_t uid) override {
    for (const Account& account : accounts) {
      if (account.uid == uid) return account;
    }
    return std::nullopt;
  }
  std::vector<gid_t> GroupsOf(const Account& account) override {
    const auto found = groups.find(account.name);
    return found == groups.end() ? std::vector<gid_t>{account.gid}
                                 : found->second;
  }
  EntryOwner CurrentDirectory() override { return directory; }
  std::vector<OwnedFile> OwnersInCurrentDirectory(
      std::span<const std::string_view>) override {
    return files;
  }
  void SwitchTo(const Account& account,
                std::span<const gid_t> newGroups) override {
    switches.push_back(account.name);
    if (switchFails) {
      throw Failure(FailureNumber::kAccessDenied, "setresuid refused");
    }
    identity.groups.assign(newGroups.begin(), newGroups.end());
    identity.realGid = identity.effectiveGid = identity.savedGid = account.gid;
    if (!switchIgnoresUser) {
      identity.realUid = identity.effectiveUid = identity.savedUid =
          account.uid;
    }
  }
};

}  // namespace boardbook::testing
