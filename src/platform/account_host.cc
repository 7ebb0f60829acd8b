/*
 * Asks the host who the process is, which accounts and groups exist, and who owns or may write the
 * entries a run depends on, and can turn the process into another account for good. Refused host
 * calls surface as Failure with the host's error text, apart from a few results that count as an
 * answer, such as an account that does not exist. The one state the methods share is the guard:
 * GuardRootsRights arms it, DirectoryOfPage hands it to its lookup, and SwitchTo stands it down
 * once every id is changed.
 */
#include "platform/account_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "platform/path_lookup.h"
#include "platform/write_trust.h"
#include "text/failure.h"

namespace boardbook {
namespace {

// Takes the error number as an argument because getpwnam_r and getpwuid_r return theirs, while the
// other calls leave it in errno.
Failure HostError(int error, const std::string& what) {
  return Failure(FailureNumber::kAccessDenied,
                 what + ": " + std::strerror(error));
}

// std::unique drops only neighbouring repeats, so the sort has to come first: 27, 4, 27 becomes 4,
// 27, 27 and then 4, 27.
void SortGroups(std::vector<gid_t>& groups) {
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
}

// Looks an account up with `lookUp` (getpwnam_r or getpwuid_r bound to its
// key), growing the buffer that the entry's strings need.
template <typename LookUp>
std::optional<Account> FindPasswdEntry(const LookUp& lookUp,
                                       const std::string& what) {
  // ERANGE means that the entry's strings did not fit. The buffer then doubles from 1024 bytes up
  // to 1 MiB; an ERANGE at that size is no longer retried and ends in the throw below, so the loop
  // always finishes.
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = lookUp(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (found != nullptr) {
      // The entry's name points into `buffer`, which dies with this call; Account keeps its own
      // copy.
      return Account{found->pw_name, found->pw_uid, found->pw_gid};
    }
    // "Not found" comes as 0 or, from some sources, as one of these.
    if (error == 0 || error == ENOENT || error == ESRCH || error == EBADF ||
        error == EPERM) {
      return std::nullopt;
    }
    throw HostError(error, "cannot look up the account " + what);
  }
}

}  // namespace

ProcessIdentity PosixAccountHost::Identity() {
  ProcessIdentity identity;
  if (getresuid(&identity.realUid, &identity.effectiveUid,
                &identity.savedUid) != 0 ||
      getresgid(&identity.realGid, &identity.effectiveGid,
                &identity.savedGid) != 0) {
    throw HostError(errno, "cannot read the process's identity");
  }
  // A size of 0 only asks for the number of groups and writes none.
  const int count = getgroups(0, nullptr);
  if (count < 0) throw HostError(errno, "cannot read the process's groups");
  identity.groups.resize(static_cast<std::size_t>(count));
  // The list may have shrunk since it was counted, so the second resize cuts it to what was really
  // read; without it, leftover zeros would pass for group 0.
  const int read = getgroups(count, identity.groups.data());
  if (read < 0) throw HostError(errno, "cannot read the process's groups");
  identity.groups.resize(static_cast<std::size_t>(read));
  SortGroups(identity.groups);
  return identity;
}

std::optional<Account> PosixAccountHost::FindAccount(std::string_view name) {
  // getpwnam_r needs a terminated string, which a string_view does not promise.
  const std::string key(name);
  return FindPasswdEntry(
      [&key](struct passwd* entry, char* buffer, std::size_t size,
             struct passwd** found) {
        return getpwnam_r(key.c_str(), entry, buffer, size, found);
      },
      key);
}

std::optional<Account> PosixAccountHost::FindAccount(uid_t uid) {
  return FindPasswdEntry(
      [uid](struct passwd* entry, char* buffer, std::size_t size,
            struct passwd** found) {
        return getpwuid_r(uid, entry, buffer, size, found);
      },
      "of uid " + std::to_string(uid));
}

std::vector<gid_t> PosixAccountHost::GroupsOf(const Account& account) {
  std::vector<gid_t> groups(32);
  for (;;) {
    // `count` goes in as the room and comes back as the number of groups. For an account with 40
    // groups the first call has room for 32, fails and sets 40; the second call then fits.
    int count = static_cast<int>(groups.size());
    if (getgrouplist(account.name.c_str(), account.gid, groups.data(),
                     &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      break;
    }
    // `count` is the number needed now.
    if (count <= static_cast<int>(groups.size()) || count > 65536) {
      throw Failure(FailureNumber::kAccessDenied,
                    "cannot list the groups of the account " + account.name);
    }
    groups.resize(static_cast<std::size_t>(count));
  }
  SortGroups(groups);
  return groups;
}

EntryOwner PosixAccountHost::CurrentDirectory() {
  struct stat status;
  if (stat(".", &status) != 0) {
    throw HostError(errno, "cannot look at the current directory");
  }
  return {status.st_uid,
          WhoMayWrite(WritersOfDirectory(AT_FDCWD, status, "."))};
}

std::vector<OwnedFile> PosixAccountHost::OwnersInCurrentDirectory(
    std::span<const std::string_view> names) {
  std::vector<std::string> folded;
  for (const std::string_view name : names) folded.push_back(FoldName(name));
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir("."), closedir);
  if (!directory) {
    throw HostError(errno, "cannot read the current directory");
  }
  // Looking entries up through the stream's own descriptor keeps them tied to the directory being
  // read. The descriptor belongs to the stream and is closed with it, so it must not be closed
  // here.
  const int fd = dirfd(directory.get());
  std::vector<OwnedFile> owners;
  while (const struct dirent* entry = readdir(directory.get())) {
    const std::string name = entry->d_name;
    // Both sides are folded, so entries that differ only in case, such as LIST.BCM and list.bcm,
    // match the same name and are each reported.
    if (std::find(folded.begin(), folded.end(), FoldName(name)) ==
        folded.end()) {
      continue;
    }
    struct stat status;
    if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile
    }
    if (!S_ISLNK(status.st_mode)) {
      owners.push_back({name, status.st_uid,
                        WhoMayWrite(WritersOfEntry(fd, name, status, name))});
      continue;
    }
    // A link yields up to two results under the same name: first its own owner, with no writers,
    // then its target's. When the target cannot be reached, only the first remains.
    owners.push_back({name, status.st_uid, ""});
    struct stat target;
    if (fstatat(fd, name.c_str(), &target, 0) == 0) {
      owners.push_back({name, target.st_uid,
                        WhoMayWrite(WritersOfEntry(fd, name, target, name))});
    }
  }
  return owners;
}

void PosixAccountHost::GuardRootsRights(std::string remedy) {
  guard_.Guard(std::move(remedy));
}

OwnedFile PosixAccountHost::DirectoryOfPage(std::string_view pagePath) {
  const std::string name(pagePath);
  PathLookup lookup(&guard_);
  const DirectoryRef directory =
      lookup.ReachDirectory(ParseDosPath(name), name);
  struct stat status;
  // Looks at the directory through the descriptor that the lookup reached rather than by its path
  // again, so a rename in between cannot make the answer describe another directory.
  if (fstatat(directory->fd(), ".", &status, 0) != 0) {
    throw HostError(errno, "cannot look at " +
                               AbsoluteHostPath(directory->hostPath()));
  }
  return {AbsoluteHostPath(directory->hostPath()), status.st_uid,
          WhoMayWrite(WritersOfDirectory(directory->fd(), status,
                                         directory->hostPath()))};
}

void PosixAccountHost::SwitchTo(const Account& account,
                                std::span<const gid_t> groups) {
  // The order is vital: setting groups and taking on a foreign group id need root's rights, which
  // setresuid gives up when the account is not root. Setting the saved ids along with the others
  // leaves no way back to the old ones. A refused step throws before the guard stands down, so the
  // guard stays as it was while the identity is half changed.
  if (setgroups(groups.size(), groups.data()) != 0) {
    throw HostError(errno,
                    "cannot set the groups of the account " + account.name);
  }
  if (setresgid(account.gid, account.gid, account.gid) != 0) {
    throw HostError(errno, "cannot take on the group id " +
                               std::to_string(account.gid) + " of " +
                               account.name);
  }
  if (setresuid(account.uid, account.uid, account.uid) != 0) {
    throw HostError(errno, "cannot take on the user id " +
                               std::to_string(account.uid) + " of " +
                               account.name);
  }
  // Root's rights are gone, or named by the operator.
  guard_.StandDown();
}

Capabilities PosixAccountHost::CapabilitiesNow() {
  Capabilities capabilities;
  // A pid of 0 asks about the calling thread itself.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) {
    throw HostError(errno, "cannot read the process's capabilities");
  }
  for (int word = 0; word < _LINUX_CAPABILITY_U32S_3; ++word) {
    const int shift = 32 * word;
    // Version 3 splits each set into two 32-bit words. Capability 33 is bit 1 of word 1, so a
    // shift by 32 puts it at bit 33; the value is widened first, since shifting a 32-bit value by
    // 32 is undefined.
    capabilities.effective |= std::uint64_t{sets[word].effective} << shift;
    capabilities.permitted |= std::uint64_t{sets[word].permitted} << shift;
    capabilities.inheritable |= std::uint64_t{sets[word].inheritable}
                                << shift;
  }
  // The ambient set can only be asked one capability at a time; the first
  // number the host does not know ends it (a host without ambient
  // capabilities knows none).
  for (int capability = 0; capability < 64; ++capability) {
    const int set =
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, capability, 0, 0);
    if (set < 0) break;
    if (set == 1) capabilities.ambient |= std::uint64_t{1} << capability;
  }
  const int securebits = prctl(PR_GET_SECUREBITS, 0, 0, 0, 0);
  if (securebits < 0) {
    throw HostError(errno, "cannot read the process's securebits");
  }
  capabilities.securebits = static_cast<unsigned>(securebits);
  return capabilities;
}

}  // namespace boardbook
