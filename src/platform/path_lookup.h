// Finds the mailbox's paths on a host file system whose names keep their
// letter case and may be longer than 8.3, one component at a time from open
// directory descriptors: no host path is ever handed to the kernel whole, so
// no path is too long for it and nothing can be swapped between a check and
// its use.
//
// Each component is looked up in its directory: an entry spelled exactly as
// given wins; otherwise the first entry in byte order that matches when ASCII
// letters are folded; otherwise the same for the component's 8.3 short form,
// when it has one. A directory's listing is read only when the exact spelling
// is not there, and it is kept as long as its directory stays open on the
// path of the last lookup (see below): the index directory's listing is read
// once however many boards and sub-boards below it are looked up, and the
// listings of directories off that path are dropped, so memory grows with
// the largest directory, not with the tree. The converter's own creations,
// renames and deletions are made through the lookup (CreateFile, Rename,
// Remove), which keeps its listings true; a change by anyone else shows once
// the listing is read again.
//
// A symbolic link on the way is followed only when it belongs to the running
// user or to root; its target is a host path and is found as it is spelled.
// A link of any other user is refused with Failure 75, so that whoever may
// write the mailbox's directories cannot point a read, a write or a deletion
// of the converter at a file outside them.
//
// Under a RootGuard that is on, every directory that the way leads on from
// is checked as one passed through, and every directory that holds a file
// found (by Find and FindDirectory) as one whose files are used: Failure 75
// when it is refused.
//
// The directory of the last path found stays open with its two nearest
// ancestors, so that the files of one board and the boards below the same
// directory are found without walking their path again. These descriptors
// are a cache: when the host has no descriptor left, they are closed and the
// opening is tried once more.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_identity.h"
#include "platform/root_guard.h"
#include "text/failure.h"

namespace boardbook {

// An open directory of the host, shared by whatever uses it; closed when the
// last user lets go.
class HostDirectory {
 public:
  // Takes over `fd`; AT_FDCWD stands for the current directory and is never
  // closed. `hostPath` names it in reports.
  HostDirectory(int fd, std::string hostPath)
      : fd_(fd), hostPath_(std::move(hostPath)) {}
  ~HostDirectory();
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  int fd() const { return fd_; }
  const std::string& hostPath() const { return hostPath_; }

  // The directory's device and inode, asked of the host once. Throws Failure
  // when the host cannot tell.
  FileIdentity identity() const;

 private:
  friend class PathLookup;

  int fd_;
  std::string hostPath_;
  mutable std::optional<FileIdentity> identity_;
  // The entry names, sorted by folded name and then by name, once PathLookup
  // has read them; they go with the open directory.
  mutable std::optional<std::vector<std::string>> listing_;
  // The guard found it root's alone: fit for any use.
  mutable bool guarded_ = false;
};

using DirectoryRef = std::shared_ptr<const HostDirectory>;

// Where a path leads: an entry of an open directory.
struct FoundEntry {
  DirectoryRef directory;  // holds the entry
  std::string name;        // as found on disk; as spelled when it is missing;
                           // "." when the path names `directory` itself
  bool exists = false;
  bool throughLink = false;  // a symbolic link was followed for the final name
  struct stat status {};     // the entry's own status, when it exists

  bool IsDirectory() const { return exists && S_ISDIR(status.st_mode); }
  bool IsLink() const { return exists && S_ISLNK(status.st_mode); }
  // The host path by which the entry was reached, for reports.
  std::string HostPath() const;
};

// What to do when the final component is a symbolic link.
enum class FinalLink {
  kFollow,  // find what it points to (under the rule for links)
  kKeep,    // the link itself is the entry
};

class PathLookup {
 public:
  // `guard`, when there is one, must outlive the lookup.
  explicit PathLookup(const RootGuard* guard = nullptr) : guard_(guard) {}
  PathLookup(const PathLookup&) = delete;
  PathLookup& operator=(const PathLookup&) = delete;

  // Finds every directory of `path` and its final component; a path without
  // components is its start directory. `dosPath` names the path in failure
  // reports. Throws Failure 76 when a directory is missing, is no directory
  // or a chain of links does not end, 75 when a directory cannot be searched
  // or a link of another user is met, 67 when no descriptor is left.
  FoundEntry Find(const DosPath& path, const std::string& dosPath,
                  FinalLink finalLink);

  // The directory that holds the final component of `path` (the start
  // directory for a path without components), with the failures of Find.
  DirectoryRef FindDirectory(const DosPath& path, const std::string& dosPath);

  // The same directory, not checked by the guard itself (the directories on
  // the way to it are), so that whoever uses it can judge it first.
  DirectoryRef ReachDirectory(const DosPath& path, const std::string& dosPath);

  // openat(directory, name, flags | O_NOFOLLOW | O_CLOEXEC, mode). When the
  // host has no descriptor left, the cached directories are closed and it is
  // tried once more. Returns the descriptor, or -1 with errno set.
  int OpenAt(const HostDirectory& directory, const std::string& name,
             int flags, mode_t mode = 0);

  // The name that the final component of `path` stands for in its
  // directory, as it is spelled there (a link's own name, not its
  // target's), or as `path` spells it when there is no such entry; with the
  // failures of Find. A name that the last Find, or the walk to one of the
  // directories kept, has found is not looked up again. Requires a path with
  // components.
  std::string SpelledName(const DosPath& path, const std::string& dosPath);

  // Creates the file `name` in `directory`: openat with O_CREAT | O_EXCL
  // and `flags` (O_NOFOLLOW, O_CLOEXEC), retried as OpenAt is. Returns the
  // descriptor, or -1 with errno set.
  int CreateFile(const HostDirectory& directory, const std::string& name,
                 int flags, mode_t mode);

  // Renames `from` over `to`, both in `directory`. Returns 0 or the host's
  // error.
  int Rename(const HostDirectory& directory, const std::string& from,
             const std::string& to);

  // Removes the file `name` of `directory` (not a directory). Returns 0 or
  // the host's error.
  int Remove(const HostDirectory& directory, const std::string& name);

  // The names of the entries of `directory` ("." and ".." left out), sorted
  // with letters folded and then in byte order; read when no listing of it
  // is kept. `dosPath` names the path in failure reports. Throws Failure
  // when the directory cannot be listed. Valid until the next call of the
  // lookup.
  const std::vector<std::string>& Names(const HostDirectory& directory,
                                        const std::string& dosPath);

 private:
  using Listing = std::vector<std::string>;
  // What the converter itself did to an entry of `directory`, so that what
  // is kept of it stays true. Adding a name that is there and removing one
  // that is not change nothing.
  void EntryAdded(const HostDirectory& directory, const std::string& name);
  void EntryRemoved(const HostDirectory& directory, const std::string& name);

  // A directory reached by the first `depth` components of a path, under
  // its key (see KeyOf in the .cc).
  struct KeptDirectory {
    std::string key;
    std::size_t depth;
    DirectoryRef directory;
    std::string spelling;  // of its last component, as it was found
  };
  // How the final name of the path under `key`, `component`, is spelled.
  struct KeptSpelling {
    std::string key;
    std::string component;
    std::string spelling;
  };

  DirectoryRef Start(bool absolute);
  // Has the guard check `use` of `directory`, when there is a guard and it
  // is on.
  void Guard(const HostDirectory& directory, RootGuard::Use use,
             const std::string& dosPath);
  DirectoryRef Walk(const DosPath& path, std::size_t count,
                    const std::string& dosPath);
  DirectoryRef EnterComponent(const DirectoryRef& directory,
                              const std::string& name,
                              const std::string& dosPath,
                              std::string& spelling);
  DirectoryRef TryEnter(const DirectoryRef& directory, const std::string& name,
                        int& linksLeft, const std::string& dosPath);
  DirectoryRef EnterExact(const DirectoryRef& directory,
                          const std::string& name, int& linksLeft,
                          const std::string& dosPath);
  DirectoryRef EnterThroughEntry(const DirectoryRef& directory,
                                 const std::string& name, int& linksLeft,
                                 const std::string& dosPath);
  FoundEntry FindFinal(const DirectoryRef& directory, const std::string& name,
                       FinalLink finalLink, const std::string& dosPath,
                       std::string& spelling);
  FoundEntry FollowLink(const DirectoryRef& directory, const std::string& name,
                        int& linksLeft, const std::string& dosPath);
  FoundEntry FindHostPath(const std::string& target, const DirectoryRef& base,
                          int& linksLeft, const std::string& dosPath);
  std::optional<std::string> OtherSpelling(const HostDirectory& directory,
                                           const std::string& name,
                                           const std::string& dosPath);
  const Listing& ListingOf(const HostDirectory& directory,
                           const std::string& dosPath);
  // The listings kept of `directory`: its own and those of the directories
  // kept that are the same directory of the host.
  template <typename Update>
  void UpdateListings(const HostDirectory& directory, const Update& update);

  // The directory of the last path found and its nearest ancestors, from the
  // top down.
  std::vector<KeptDirectory> directories_;
  std::optional<KeptSpelling> lastFinal_;
  const RootGuard* guard_;
};

// The failure of a file that the lookup did not find: `found`, missing,
// for the path `dosPath` (Failure 53, naming the name and the directory it
// was looked for in).
Failure EntryNotFound(const std::string& dosPath, const FoundEntry& found);

// The failure of a directory found where a file belongs; `file` as
// DescribeFile gives it.
Failure DirectoryInTheWay(const std::string& file);

// True when a symbolic link of this status may be followed: it belongs to
// the running user or to root.
bool MayFollowLink(const struct stat& link);

// `directory` + "/" + `name`, without doubling the root's "/".
std::string JoinHostPath(const std::string& directory, const std::string& name);

}  // namespace boardbook
