// The host's accounts and the process's own identity, behind one narrow
// interface, so that the choice of the account a run acts as can be tested
// without root and a failed switch can be injected.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The owner and permission bits of an entry of the host.
struct EntryOwner {
  uid_t uid = 0;
  mode_t mode = 0;
};

// A file of the current directory and who owns it.
struct OwnedFile {
  std::string name;  // as it is spelled there
  uid_t uid = 0;     // of the entry, or of a symbolic link's target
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

  // The owner and mode of the current directory. Throws Failure.
  virtual EntryOwner CurrentDirectory() = 0;

  // The entries of the current directory whose names are one of `names`
  // without regard to the case of the letters a to z, with their owners;
  // for a symbolic link both the link's owner and its target's owner are
  // listed when they differ. Reads the directory once. Throws Failure.
  virtual std::vector<OwnedFile> OwnersInCurrentDirectory(
      std::span<const std::string_view> names) = 0;

  // Takes on `account`'s identity: sets the supplementary groups `groups`,
  // then the real, effective and saved group id, then the real, effective
  // and saved user id. Requires the process to be root. Throws Failure with
  // the host's error when a step is refused; the identity may then be
  // half changed, so the run must end.
  virtual void SwitchTo(const Account& account,
                        std::span<const gid_t> groups) = 0;
};

// The AccountHost of a POSIX host: getpwnam_r, getgrouplist, setgroups,
// setresgid, setresuid and their kin.
class PosixAccountHost final : public AccountHost {
 public:
  ProcessIdentity Identity() override;
  std::optional<Account> FindAccount(std::string_view name) override;
  std::optional<Account> FindAccount(uid_t uid) override;
  std::vector<gid_t> GroupsOf(const Account& account) override;
  EntryOwner CurrentDirectory() override;
  std::vector<OwnedFile> OwnersInCurrentDirectory(
      std::span<const std::string_view> names) override;
  void SwitchTo(const Account& account, std::span<const gid_t> groups) override;
};

}  // namespace boardbook
