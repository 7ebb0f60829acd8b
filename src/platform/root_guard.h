// While a run as root keeps root's rights, because its tree is root's alone,
// every directory it reads, writes or deletes in must be root's alone as
// well: what another user may change is that user's word, and root acts on
// it only with that user's rights (by taking on its account) or not at all.
// The lookup asks the guard about each directory it enters and each one it
// finds a file in.
#pragma once

#include <sys/stat.h>

#include <string>

namespace boardbook {

class RootGuard {
 public:
  // How a directory is used.
  enum class Use {
    kPassage,  // only passed through on the way to another
    kFiles,    // a file of it is read, written or deleted
  };

  // Off until Guard is called.
  RootGuard() = default;
  RootGuard(const RootGuard&) = delete;
  RootGuard& operator=(const RootGuard&) = delete;

  // The run goes on with root's rights: from now on directories are
  // checked. `remedy` ends the report of each refusal ("name the mailbox's
  // account with --user NAME").
  void Guard(std::string remedy);
  // The run has taken on an account, or never had root's rights to guard:
  // nothing is checked any more.
  void StandDown() { on_ = false; }
  bool on() const { return on_; }

  // Throws Failure 75 when the guard is on and `use` of the directory `fd`,
  // whose status is `status`, is refused: it belongs to another user, or
  // another user or group may write it (see platform/write_trust.h). A
  // directory of root's with the sticky bit may be passed through all the
  // same: others may add entries to it but not rename or remove root's.
  // The report names `dosPath`, the directory's `hostPath` and the remedy.
  // Returns true when the directory is root's alone, fit for every use.
  bool Check(int fd, const struct stat& status, Use use,
             const std::string& hostPath, const std::string& dosPath) const;

 private:
  bool on_ = false;
  std::string remedy_;
};

}  // namespace boardbook
