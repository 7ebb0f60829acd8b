// Means of the tests of runs as root over a tree of the mailbox's account:
// the account's moves, made by the account itself, and a decoy tree of
// root's outside the mailbox whose every byte, mode and owner must stay.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "mailbox_fixture.h"

namespace boardbook::testing {

// The mailbox server's own account.
inline constexpr uid_t kAccount = 65534;

inline const std::string kSecret = "root's secret\r\n";
// A list of one message, and that message's line on a board page.
inline const std::string kList = CrLf({"9C1FTE1"});
inline const std::string kMessageLine =
    " 1)  01.12.1999 15:58:56 <A HREF=\"9C1FTE1\"></A>     <BR>\r\n";
inline const std::string kDecoyPage = "root's page\r\n";

// The page of `board` of a mailbox whose BOXHEADER is Box, with kList.
std::string BoardPageOf(const std::string& board);

// True when the tests run as root.
bool RunAsRoot();

// The name of the account kAccount.
std::string AccountName();

// Every entry of a tree with its kind, permission bits, owner, group and,
// for a regular file, its bytes (for a link, its target).
using TreeState =
    std::map<std::string, std::tuple<char, mode_t, uid_t, gid_t, std::string>>;
TreeState StateOf(const std::string& root);

// Gives `path` (a link itself, not its target) to `owner` and the group of
// the same number.
void Own(const std::string& path, uid_t owner);

// Gives the whole tree of `box`, its root included, to the account, and
// lets everyone search its root; links keep the owner they were made for.
void GiveToAccount(const Mailbox& box);

// Runs `command` through the shell as the account (its uid and group, no
// other groups), as the mailbox server moves its own files. False when it
// fails.
bool AsAccount(const std::string& command);

// A decoy tree of root's beside the mailbox: a root-only secret, an index
// page and a board with its list and page, and a page without a list, in
// directories that the account may read but not write.
class Decoy {
 public:
  Decoy();
  const Mailbox& tree() const { return tree_; }
  std::string PathOf(std::string_view relative) const {
    return tree_.PathOf(relative);
  }
  // The way from a directory two levels below the mailbox's root to the
  // decoy: "..\..\" and the decoy's name.
  std::string ClimbFromBoard() const;
  // Expects every entry of the tree as it was made.
  void ExpectUntouched() const;

 private:
  Mailbox tree_;
  TreeState before_;
};

// Expects no page of `box` to hold the decoy's secret.
void ExpectNoSecretPublished(const Mailbox& box);

}  // namespace boardbook::testing
