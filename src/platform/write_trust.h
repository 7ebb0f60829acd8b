// Who besides root may change an entry of the host, as root judges a file
// before it acts on what the file says (the way a log rotator judges a log's
// directory): an entry is root's alone when root owns it and nobody else may
// write it.
//
// Besides a non-root owner, who may always change its entry's mode, these
// may write: the owning group when it has the write permission and is not
// root's group (gid 0); every user when others have it; and each user and
// group but root's that an entry of the access ACL lets write, the ACL's mask
// applied. The ACL is read only when the mode leaves room for such an entry
// (the group class has the write bit), which it rarely does, so judging an
// entry costs no system call beyond its status.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace boardbook {

// Who besides root may change an entry.
struct OtherWriters {
  std::optional<uid_t> owner;   // its owner, when that is not root
  std::optional<gid_t> group;   // its owning group, when that may write
  bool everyone = false;        // others may write
  std::vector<uid_t> aclUsers;  // named by ACL entries that let them write
  std::vector<gid_t> aclGroups;

  // True when only root may change the entry: root owns it, and no other
  // user and no group but root's may write it.
  bool OnlyRoot() const;
};

// The writers of the directory `fd` (any descriptor of it, O_PATH or
// AT_FDCWD included) whose status is `status`. Throws Failure 75 naming it
// by `hostPath` when its ACL is needed and cannot be read.
OtherWriters WritersOfDirectory(int fd, const struct stat& status,
                                const std::string& hostPath);

// The writers of the entry `name` of the directory `directoryFd`, whose
// status (of its link's target, for a symbolic link) is `status`. The ACL of
// a regular file or directory is read through the name, following a link,
// so the directory must be one that only root may change; a FIFO, socket or
// device is judged by its mode alone and never opened. Throws Failure 75 as
// WritersOfDirectory does, naming the entry by `hostPath`.
OtherWriters WritersOfEntry(int directoryFd, const std::string& name,
                            const struct stat& status,
                            const std::string& hostPath);

// Who of `writers` may write the entry, leaving out its owner, as a report
// names them: "its group or others", "its group (gid 33)",
// "uid 1001 (by an ACL entry)"; empty when there is nobody.
std::string WhoMayWrite(const OtherWriters& writers);

}  // namespace boardbook
