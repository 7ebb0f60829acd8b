// The account a run acts as. Run as root, the converter takes on the
// identity of the mailbox's account before it reads any file of the
// mailbox, so that nothing the account writes into its files (an INFOPATH,
// a board name, a link) makes root read or write where the account itself
// may not. The account is the one the operator names (--user NAME, or USER
// in the configuration file), or else the owner of the current directory
// when that is not root. A mailbox in a directory of root whose settings or
// board index belong to another user, or which others may write, is
// refused: it cannot tell whose rights to take.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/account_host.h"

namespace boardbook {

// The account the operator names, and where.
struct AccountRequest {
  std::optional<std::string> name;
  std::string namedBy;  // "--user", or "USER in FILE"
  // The configuration file, for the hint of a refusal.
  std::string configFile;
};

// What the choice rests on, as plain data.
struct AccountFacts {
  uid_t runningUid = 0;  // the process's effective user id
  AccountRequest request;
  // The account of request.name, when there is one.
  std::optional<Account> requested;
  // The following are looked at only by root without a request.
  std::string directoryPath;  // the current directory, for reports
  EntryOwner directory;
  // The account of directory.uid, when there is one.
  std::optional<Account> directoryOwner;
  // init.bcm and BULLETIN.BCM (in any letter case) and their owners.
  std::vector<OwnedFile> runFiles;
};

struct AccountChoice {
  enum class Kind {
    kStay,    // act as the running user
    kSwitch,  // take on `account`
    kRefuse,  // end the run: `reason` says why and what to do
  };
  Kind kind = Kind::kStay;
  Account account;
  std::string reason;
};

// The names of the files whose owners a choice by root looks at.
inline constexpr std::string_view kRunFileNames[] = {"init.bcm",
                                                     "BULLETIN.BCM"};

// Chooses the account of a run from `facts`:
// - not root: stay; a request must name the running account (else refuse);
// - root with a request: switch to it (refuse when there is no such
//   account);
// - root without one: switch to the owner of the current directory when
//   that is not root (refuse when the owner has no account); stay in a
//   directory of root that no group or other may write and whose run files
//   all belong to root; refuse otherwise.
// Every refusal's reason names --user.
AccountChoice ChooseAccount(const AccountFacts& facts);

// Why `now` is not the identity of `account` with `groups` (sorted), or an
// empty text when it is.
std::string IdentityMismatch(const ProcessIdentity& now, const Account& account,
                             std::span<const gid_t> groups);

// Gathers the facts from `host`, chooses and, for kSwitch, takes on the
// account and checks that every id took. Returns the account taken on, or
// nothing when the run keeps the rights it started with. Throws Failure 75
// for a refusal and for a switch that failed or did not take, before the
// run has touched any file of the mailbox.
std::optional<Account> TakeRunAccount(AccountHost& host,
                                      const AccountRequest& request);

}  // namespace boardbook
