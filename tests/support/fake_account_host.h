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
  EntryOwner directory;               // root's alone until set
  std::vector<OwnedFile> files;       // the current directory's entries
  OwnedFile pagesDirectory{"/srv/box/info", 0, ""};  // DirectoryOfPage's
  Capabilities capabilities;          // after a switch: none until set
  std::optional<std::string> guardRemedy;  // since GuardRootsRights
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
  void GuardRootsRights(std::string remedy) override {
    guardRemedy = std::move(remedy);
  }
  OwnedFile DirectoryOfPage(std::string_view) override {
    return pagesDirectory;
  }
  Capabilities CapabilitiesNow() override { return capabilities; }
  void SwitchTo(const Account& account,
                std::span<const gid_t> newGroups) override {
    switches.push_back(account.name);
    guardRemedy.reset();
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
