// The account a run acts as. Run as root, the converter takes on the
// identity of the mailbox's account before it reads any file of the
// mailbox, so that nothing the account writes into its files (an INFOPATH,
// a board name, a link) makes root read or write where the account itself
// may not. The account is the one the operator names (--user NAME, or USER
// in the configuration file), or else the owner of the current directory
// when that is not root. Trust follows who may write, not who owns: a
// mailbox in a directory of root's whose settings or board index another
// user owns or may write, or which another user may write, is refused, as
// it cannot tell whose rights to take. A mailbox that is root's alone is
// converted with root's rights, but only in directories that are root's
// alone as well: the INFOPATH directory of another account makes the run
// take on that account before anything in it is touched, and any other
// directory of another user is refused (see platform/root_guard.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  // init.bcm and BULLETIN.BCM (in any letter case), their owners and other
  // writers, when the directory is root's alone.
  std::vector<OwnedFile> runFiles;
};

// What the choice for the pages' directory rests on, once the run has kept
// root's rights.
struct PagesDirectoryFacts {
  AccountRequest request;
  std::string infoPath;  // as init.bcm sets it, for reports
  OwnedFile directory;   // the INFOPATH directory, by its host path
  // The account of directory.uid, when that is not root and has one.
  std::optional<Account> owner;
};

struct AccountChoice {
  enum class Kind {
    kStay,    // act as the running user
    kSwitch,  // take on `account`
    kRefuse,  // end the run: `reason` says why and what to do
    kGuard,   // root stays root, but uses its rights only where nobody
              // else may write (see platform/root_guard.h)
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
//   that is not root (refuse when the owner has no account); guard in a
//   directory of root's alone whose run files are all root's alone; refuse
//   otherwise, naming who may write what.
// Every refusal's reason names --user.
AccountChoice ChooseAccount(const AccountFacts& facts);

// Chooses for the INFOPATH directory of a run that kept root's rights:
// switch to its owner when that is not root (refuse when the owner has no
// account), refuse when it is root's but another may write it, else stay
// guarded.
AccountChoice ChoosePagesAccount(const PagesDirectoryFacts& facts);

// Why `now` is not the identity of `account` with `groups` (sorted), or an
// empty text when it is.
std::string IdentityMismatch(const ProcessIdentity& now, const Account& account,
                             std::span<const gid_t> groups);

// What of root `capabilities` still holds after a switch to an account
// other than root: the capability sets that are not empty and securebits
// that are not the default; an empty text when nothing is left.
std::string RootLeftBehind(const Capabilities& capabilities);

// Gathers the facts from `host`, chooses and, for kSwitch, takes on the
// account and checks that every id took and, for an account other than
// root, that no capability and no securebit is left. Throws Failure 75 for a
// refusal and for a switch that failed or did not take, before the run has
// touched any file of the mailbox.
struct TakenAccount {
  std::optional<Account> account;  // the account taken on, if any
  // kGuard: the run keeps root's rights under the guard of the host.
  bool rootsRightsKept = false;
};
TakenAccount TakeRunAccount(AccountHost& host, const AccountRequest& request);

// For a run that TakeRunAccount left with root's rights: looks at the
// directory of the index page `indexPagePath` and takes on its owner's
// account, as TakeRunAccount does, when that is not root; returns the
// account taken on, if any. Throws Failure 75 for a refusal, and as the
// lookup does, before anything in that directory is touched.
std::optional<Account> TakePagesAccount(AccountHost& host,
                                        const AccountRequest& request,
                                        std::string_view infoPath,
                                        std::string_view indexPagePath);

}  // namespace boardbook
