// The host's accounts and the process's own identity, behind one narrow
// interface, so that the choice of the account a run acts as can be tested
// without root and a failed switch can be injected.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root_guard.h"

namespace boardbook {

// An account of the host's user database.
struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // its primary group
};

// Who the process is: its user and group ids (real, effective, saved) and
// its supplementary groups.
struct ProcessIdentity {
  uid_t realUid = 0;
  uid_t effectiveUid = 0;
  uid_t savedUid = 0;
  gid_t realGid = 0;
  gid_t effectiveGid = 0;
  gid_t savedGid = 0;
  std::vector<gid_t> groups;  // sorted, without repeats
};

// What root's capabilities a process holds: its capability sets, as bit
// masks by capability number, and its securebits.
struct Capabilities {
  std::uint64_t effective = 0;
  std::uint64_t permitted = 0;
  std::uint64_t inheritable = 0;
  std::uint64_t ambient = 0;
  unsigned securebits = 0;  // 0 is the default
};

// The owner of an entry of the host and who else may write it.
struct EntryOwner {
  uid_t uid = 0;
  // Who besides its owner and root may write it, as WhoMayWrite
  // (platform/write_trust.h) names them; empty when nobody.
  std::string writers;
};

// An entry of the host by its name, its owner and who else may write it.
struct OwnedFile {
  std::string name;  // as it is spelled there, or a host path
  uid_t uid = 0;     // of the entry, or of a symbolic link's target
  std::string writers;  // as EntryOwner's
};

class AccountHost {
 public:
  virtual ~AccountHost() = default;

  // The process's identity now. Throws Failure when the host cannot tell.
  virtual ProcessIdentity Identity() = 0;

  // The account of that name, or nothing when there is none. Throws Failure
  // when the user database cannot be read.
  virtual std::optional<Account> FindAccount(std::string_view name) = 0;
  // The account of that user id, or nothing when there is none.
  virtual std::optional<Account> FindAccount(uid_t uid) = 0;

  // The supplementary groups of `account` as the group database lists
  // them, with its primary group; sorted, without repeats. Throws Failure
  // when the database cannot be read.
  virtual std::vector<gid_t> GroupsOf(const Account& account) = 0;

  // The owner of the current directory and who else may write it. Throws
  // Failure.
  virtual EntryOwner CurrentDirectory() = 0;

  // The entries of the current directory whose names are one of `names`
  // without regard to the case of the letters a to z, with their owners and
  // who else may write them; for a symbolic link both the link (whose own
  // permissions mean nothing) and its target are listed. Reads the
  // directory once. Throws Failure.
  virtual std::vector<OwnedFile> OwnersInCurrentDirectory(
      std::span<const std::string_view> names) = 0;

  // From now on, while the process keeps root's rights, the mailbox's files
  // are used only in directories that are root's alone; any other ends its
  // use with Failure 75, whose report ends with `remedy` (see
  // platform/root_guard.h). A switch to an account ends this.
  virtual void GuardRootsRights(std::string remedy) = 0;

  // The directory that holds the page `pagePath` (a path of the mailbox),
  // found as the pages are found, each directory on the way checked as
  // GuardRootsRights says; its host path, its owner and who else may write
  // it. Nothing in it is touched. Throws Failure as the lookup of a page
  // does.
  virtual OwnedFile DirectoryOfPage(std::string_view pagePath) = 0;

  // Takes on `account`'s identity: sets the supplementary groups `groups`,
  // then the real, effective and saved group id, then the real, effective
  // and saved user id. Requires the process to be root. Throws Failure with
  // the host's error when a step is refused; the identity may then be
  // half changed, so the run must end.
  virtual void SwitchTo(const Account& account,
                        std::span<const gid_t> groups) = 0;

  // The capabilities the process holds now. Throws Failure when the host
  // cannot tell.
  virtual Capabilities CapabilitiesNow() = 0;
};

// The AccountHost of a POSIX host: getpwnam_r, getgrouplist, setgroups,
// setresgid, setresuid, capget and their kin. `guard` is the one of the
// lookups of the run's files; it must outlive the host.
class PosixAccountHost final : public AccountHost {
 public:
  explicit PosixAccountHost(RootGuard& guard) : guard_(guard) {}

  ProcessIdentity Identity() override;
  std::optional<Account> FindAccount(std::string_view name) override;
  std::optional<Account> FindAccount(uid_t uid) override;
  std::vector<gid_t> GroupsOf(const Account& account) override;
  EntryOwner CurrentDirectory() override;
  std::vector<OwnedFile> OwnersInCurrentDirectory(
      std::span<const std::string_view> names) override;
  void GuardRootsRights(std::string remedy) override;
  OwnedFile DirectoryOfPage(std::string_view pagePath) override;
  void SwitchTo(const Account& account, std::span<const gid_t> groups) override;
  Capabilities CapabilitiesNow() override;

 private:
  RootGuard& guard_;
};

}  // namespace boardbook
