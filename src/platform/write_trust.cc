#include "platform/write_trust.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/host_errors.h"
#include "text/failure.h"

namespace boardbook {
namespace {

struct AclFree {
  void operator()(void* object) const { acl_free(object); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Only an ACL with the group class's write bit in the mode can let anyone
// but the owner and others write: that bit is the ACL's mask.
bool AclMayLetOthersWrite(const struct stat& status) {
  return (status.st_mode & S_IWGRP) != 0;
}

// The writers that the mode bits name, as they are without an ACL.
OtherWriters WritersByMode(const struct stat& status) {
  OtherWriters writers;
  if (status.st_uid != 0) writers.owner = status.st_uid;
  if ((status.st_mode & S_IWGRP) != 0) writers.group = status.st_gid;
  writers.everyone = (status.st_mode & S_IWOTH) != 0;
  return writers;
}

bool MayWrite(acl_entry_t entry) {
  acl_permset_t permissions;
  return acl_get_permset(entry, &permissions) == 0 &&
         acl_get_perm(permissions, ACL_WRITE) == 1;
}

// The writers by the entries of `acl`, the entry of the entry's owner left
// out: the owner is judged by who it is.
OtherWriters WritersByAcl(acl_t acl, const struct stat& status) {
  OtherWriters writers;
  if (status.st_uid != 0) writers.owner = status.st_uid;
  bool maskLetsWrite = true;
  std::vector<acl_entry_t> named;  // the entries the mask applies to
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0) continue;
    switch (tag) {
      case ACL_MASK:
        maskLetsWrite = MayWrite(entry);
        break;
      case ACL_OTHER:
        writers.everyone = MayWrite(entry);
        break;
      case ACL_USER:
      case ACL_GROUP:
      case ACL_GROUP_OBJ:
        named.push_back(entry);
        break;
      default:
        break;
    }
  }
  if (!maskLetsWrite) return writers;
  for (const acl_entry_t each : named) {
    if (!MayWrite(each)) continue;
    acl_tag_t tag;
    acl_get_tag_type(each, &tag);
    if (tag == ACL_GROUP_OBJ) {
      writers.group = status.st_gid;
      continue;
    }
    void* qualifier = acl_get_qualifier(each);
    if (qualifier == nullptr) continue;
    if (tag == ACL_USER) {
      const uid_t uid = *static_cast<uid_t*>(qualifier);
      if (uid != 0) writers.aclUsers.push_back(uid);
    } else {
      const gid_t gid = *static_cast<gid_t*>(qualifier);
      if (gid != 0) writers.aclGroups.push_back(gid);
    }
    acl_free(qualifier);
  }
  return writers;
}

// The writers of the entry open as `fd`, its ACL read from it; a file
// system without ACLs leaves the mode as it is.
OtherWriters WritersThrough(int fd, const struct stat& status,
                            const std::string& hostPath) {
  const auto unreadable = [&hostPath](int error) {
    return Failure(FailureNumber::kAccessDenied,
                   "cannot read the ACL of " + AbsoluteHostPath(hostPath) +
                       ": " + std::strerror(error));
  };
  if (fd < 0) throw unreadable(errno);
  const AclHandle acl(acl_get_fd(fd));
  const int error = errno;
  close(fd);
  if (!acl) {
    if (error == ENOTSUP) return WritersByMode(status);
    throw unreadable(error);
  }
  return WritersByAcl(acl.get(), status);
}

void Append(std::string& text, const std::string& part) {
  if (!text.empty()) text += ", ";
  text += part;
}

}  // namespace

bool OtherWriters::OnlyRoot() const {
  return !owner && (!group || *group == 0) && !everyone && aclUsers.empty() &&
         aclGroups.empty();
}

OtherWriters WritersOfDirectory(int fd, const struct stat& status,
                                const std::string& hostPath) {
  if (!AclMayLetOthersWrite(status)) return WritersByMode(status);
  return WritersThrough(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                        status, hostPath);
}

OtherWriters WritersOfEntry(int directoryFd, const std::string& name,
                            const struct stat& status,
                            const std::string& hostPath) {
  if (!AclMayLetOthersWrite(status) ||
      !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
    return WritersByMode(status);
  }
  return WritersThrough(openat(directoryFd, name.c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
                        status, hostPath);
}

std::string WhoMayWrite(const OtherWriters& writers) {
  std::string text;
  if (writers.group) {
    Append(text,
           *writers.group == 0
               ? std::string("its group")
               : "its group (gid " + std::to_string(*writers.group) + ")");
  }
  if (writers.everyone) Append(text, "others");
  for (const uid_t uid : writers.aclUsers) {
    Append(text, "uid " + std::to_string(uid) + " (by an ACL entry)");
  }
  for (const gid_t gid : writers.aclGroups) {
    Append(text, "gid " + std::to_string(gid) + " (by an ACL entry)");
  }
  // The last of several is joined by "or".
  const std::size_t last = text.rfind(", ");
  if (last != std::string::npos) text.replace(last, 2, " or ");
  return text;
}

}  // namespace boardbook
