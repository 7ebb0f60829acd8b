/*
 * Finds the host entry for a mailbox path, one component at a time from open directory
 * descriptors, and tries another letter case or the short form only when the exact name is
 * missing. Walk resumes at the deepest directory kept from the last path, and Find then looks at
 * the final name. A symbolic link that is followed goes through FollowLink, which checks its owner
 * and resolves its target by exact host names. Directory listings and the last final name are
 * cached, so entries have to be created, renamed and removed through CreateFile, Rename and
 * Remove, which keep those caches in step with the disk.
 */
#include "platform/path_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/host_errors.h"
#include "text/failure.h"
#include "text/text.h"

namespace boardbook {
namespace {

// The directory of the last path found and this many of its ancestors stay
// open: a sub-board's directory, its board's and the index directory.
constexpr std::size_t kKeptAncestors = 2;
// The longest chain of symbolic links followed for one path, as the host's.
constexpr int kMaxLinks = 40;

// O_PATH needs no read permission on the directory and is enough for the calls that take a
// directory descriptor, but not for reading entries; ListingOf therefore opens the directory
// again.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Closes its descriptor on every way out of a scope, throws included. Copying is deleted because
// two owners would close the same number twice, perhaps after it was given to another file.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Release() { return std::exchange(fd, -1); }
  int fd;
};

// The failures of a lookup name the mailbox's path and the host directory
// where it failed.
Failure DirectoryNotFound(const HostDirectory& directory,
                          const std::string& name, const std::string& dosPath) {
  return Failure(FailureNumber::kPathNotFound,
                 dosPath + ": no directory " + name + " in " +
                     AbsoluteHostPath(directory.hostPath()));
}

// The failure of the entry `name` of `directory` that could not be opened
// or looked at for `error`.
Failure EnteringFailed(int error, const HostDirectory& directory,
                       const std::string& name, const std::string& dosPath) {
  // Errors that mean the way does not lead on become "path not found"; a refusal names the
  // directory that was searched, and the remaining errors name the entry itself.
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return DirectoryNotFound(directory, name, dosPath);
    case EACCES:
    case EPERM:
      // The directory itself may not be searched.
      return HostError(
          FailureNumber::kAccessDenied,
          dosPath + ": cannot search " + AbsoluteHostPath(directory.hostPath()),
          error);
    default:
      return HostError(
          FailureForHostError(error, HostOperation::kOpenForReading),
          dosPath + ": cannot search " +
              AbsoluteHostPath(JoinHostPath(directory.hostPath(), name)),
          error);
  }
}

// A name too long for the host cannot exist there as spelled, so it counts as missing and the
// lookup goes on to try its short form instead of failing.
bool IsMissing(int error) { return error == ENOENT || error == ENAMETOOLONG; }

// The key of the directory reached by the first `count` components of a
// path: its start, then each name after a NUL, which no name can hold.
std::string KeyOf(const DosPath& path, std::size_t count) {
  // The names are taken as the path gives them, not as the host spells them. For an absolute path
  // with the components A and B, count 0 gives "/", and count 1 gives "/", NUL, "A".
  std::string key = path.absolute ? "/" : ".";
  for (std::size_t i = 0; i < count; ++i) {
    key += '\0';
    key += path.components[i];
  }
  return key;
}

// True when the directory of `prefix` lies on the way to that of `key`, or is the same. The byte
// after the prefix must be the NUL that starts a new name: otherwise the key of A would pass for
// an ancestor of AB.
bool IsKeyPrefix(const std::string& prefix, const std::string& key) {
  return key.size() >= prefix.size() &&
         key.compare(0, prefix.size(), prefix) == 0 &&
         (key.size() == prefix.size() || key[prefix.size()] == '\0');
}

// Unsigned, so that bytes from 0x80 up sort after ASCII whether or not plain char is signed.
unsigned char Folded(char byte) {
  return static_cast<unsigned char>(AsciiUpperByte(byte));
}

// Compares two names as FoldName(a) against FoldName(b), without copies.
int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = Folded(a[i]);
    const unsigned char y = Folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Orders listings by folded name first and by bytes among equals, so that all spellings of a name
// stand side by side: "README" comes before "Readme", and both before "ZOO". The binary searches
// in EntryAdded, EntryRemoved and OtherSpelling depend on this order.
bool FoldedLess(const std::string& a, const std::string& b) {
  const int folded = CompareFolded(a, b);
  return folded != 0 ? folded < 0 : a < b;
}

}  // namespace

Failure EntryNotFound(const std::string& dosPath, const FoundEntry& found) {
  return Failure(FailureNumber::kFileNotFound,
                 dosPath + ": no " + found.name + " in " +
                     AbsoluteHostPath(found.directory->hostPath()));
}

Failure DirectoryInTheWay(const std::string& file) {
  return Failure(FailureNumber::kAccessDenied, file + " is a directory");
}

// Expects the status of the link itself, not of its target. Only links owned by root or by the
// effective user of this process are followed.
bool MayFollowLink(const struct stat& link) {
  return link.st_uid == 0 || link.st_uid == geteuid();
}

// The current directory is held as AT_FDCWD, which is negative, so this test also keeps it from
// being closed.
HostDirectory::~HostDirectory() {
  if (fd_ >= 0) close(fd_);
}

// Asks the host once and keeps the answer; Guard may already have filled it in from its own status
// call. Throws Failure when the directory cannot be inspected.
FileIdentity HostDirectory::identity() const {
  if (!identity_) {
    struct stat status;
    if (fstatat(fd_, ".", &status, 0) != 0) {
      const int error = errno;
      throw HostError(FailureForHostError(error, HostOperation::kOpenForReading),
                      "cannot inspect " + AbsoluteHostPath(hostPath_), error);
    }
    identity_ = IdentityOf(status);
  }
  return *identity_;
}

// The name "." stands for the directory itself, as FindHostPath returns it for a target such as
// "/" or "..", and adds nothing to the path.
std::string FoundEntry::HostPath() const {
  if (name == ".") return directory->hostPath();
  return JoinHostPath(directory->hostPath(), name);
}

// Gives "x" for "." and "x", "/x" for "/" and "x", and "boards/x" for "boards" and "x".
std::string JoinHostPath(const std::string& directory,
                         const std::string& name) {
  if (directory == ".") return name;
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Returns a descriptor the caller owns, or -1 with errno set. O_NOFOLLOW makes the host stop at a
// symbolic link in the last place, so that following it is left to FollowLink and its owner check.
// When descriptors run out, the kept directories are given up and the open is tried once more; a
// later Walk then begins at the start of its path.
int PathLookup::OpenAt(const HostDirectory& directory, const std::string& name,
                       int flags, mode_t mode) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  const int fd = openat(directory.fd(), name.c_str(), flags, mode);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || directories_.empty()) {
    return fd;
  }
  directories_.clear();  // closes every one that nothing else holds
  return openat(directory.fd(), name.c_str(), flags, mode);
}

// O_EXCL makes this fail with EEXIST when the name is taken by an entry of any kind, even a link
// that leads nowhere, so an existing file is never opened or cut short here.
int PathLookup::CreateFile(const HostDirectory& directory,
                           const std::string& name, int flags, mode_t mode) {
  const int fd = OpenAt(directory, name, flags | O_CREAT | O_EXCL, mode);
  if (fd >= 0) EntryAdded(directory, name);
  return fd;
}

// Returns 0 or the host's error, and touches the caches only after success. Both names are in the
// same directory. The old name is taken out before the new one is added, so the listing is right
// even when the two are equal.
int PathLookup::Rename(const HostDirectory& directory, const std::string& from,
                       const std::string& to) {
  if (renameat(directory.fd(), from.c_str(), directory.fd(), to.c_str()) !=
      0) {
    return errno;
  }
  EntryRemoved(directory, from);
  EntryAdded(directory, to);
  return 0;
}

// Returns 0 or the host's error. With flags 0 the host refuses to remove a directory.
int PathLookup::Remove(const HostDirectory& directory,
                       const std::string& name) {
  if (unlinkat(directory.fd(), name.c_str(), 0) != 0) return errno;
  EntryRemoved(directory, name);
  return 0;
}

// The reference is to the cached listing, in the order of FoldedLess. Creating, renaming or
// removing an entry in the directory changes that listing, so don't hold iterators into it across
// such calls.
const std::vector<std::string>& PathLookup::Names(
    const HostDirectory& directory, const std::string& dosPath) {
  return ListingOf(directory, dosPath);
}

// Applies `update` to each listing already read of this directory. Several objects can stand for
// one directory, for example when it was reached once directly and once through a link, so the
// kept ones are compared by identity. A listing not read yet needs nothing, as it will be read
// from the disk with the change in it.
template <typename Update>
void PathLookup::UpdateListings(const HostDirectory& directory,
                                const Update& update) {
  if (directory.listing_) update(*directory.listing_);
  for (const KeptDirectory& kept : directories_) {
    const HostDirectory& other = *kept.directory;
    if (&other == &directory || !other.listing_) continue;
    try {
      if (other.identity() == directory.identity()) update(*other.listing_);
    } catch (const Failure&) {
      other.listing_.reset();  // read again when it is needed
    }
  }
}

void PathLookup::EntryAdded(const HostDirectory& directory,
                            const std::string& name) {
  UpdateListings(directory, [&name](Listing& names) {
    const auto place =
        std::lower_bound(names.begin(), names.end(), name, FoldedLess);
    // The name can be there already, as when a rename replaces an existing page; a second copy
    // would make it appear twice in Names.
    if (place == names.end() || *place != name) names.insert(place, name);
  });
  // The new entry may be a better match for the last final name found: an
  // exact one, or one of the full name where the short form matched.
  if (lastFinal_ && lastFinal_->spelling != name) {
    const std::optional<std::string> shortened =
        ShortName(lastFinal_->component);
    if (CompareFolded(name, lastFinal_->component) == 0 ||
        (shortened && CompareFolded(name, *shortened) == 0)) {
      lastFinal_.reset();
    }
  }
}

void PathLookup::EntryRemoved(const HostDirectory& directory,
                              const std::string& name) {
  UpdateListings(directory, [&name](Listing& names) {
    const auto place =
        std::lower_bound(names.begin(), names.end(), name, FoldedLess);
    if (place != names.end() && *place == name) names.erase(place);
  });
  if (lastFinal_ && lastFinal_->spelling == name) lastFinal_.reset();
  // A directory reached through a link of that name is no longer on the
  // path, nor is anything below it.
  const auto through = std::find_if(
      directories_.begin(), directories_.end(),
      [&name](const KeptDirectory& kept) { return kept.spelling == name; });
  // directories_ runs from the shallowest to the deepest, so erasing from the match to the end
  // drops the directory and what was reached through it. The match is by name alone; dropping one
  // too many only means opening it again.
  directories_.erase(through, directories_.end());
}

// Has the root guard judge `directory` for `use`, when there is a guard and it is on. A result of
// true is remembered in the directory and spares later checks; after false the next call asks
// again. Throws Failure when the directory cannot be inspected.
void PathLookup::Guard(const HostDirectory& directory, RootGuard::Use use,
                       const std::string& dosPath) {
  if (guard_ == nullptr || !guard_->on() || directory.guarded_) return;
  struct stat status;
  if (fstatat(directory.fd(), ".", &status, 0) != 0) {
    throw EnteringFailed(errno, directory, ".", dosPath);
  }
  // The same status gives the identity that publishing asks for, so that a
  // guarded run as root makes no more system calls than another (14.0 per
  // board entry of a re-run, bench/run.sh case system_calls).
  directory.identity_ = IdentityOf(status);
  directory.guarded_ =
      guard_->Check(directory.fd(), status, use, directory.hostPath(), dosPath);
}

DirectoryRef PathLookup::Start(bool absolute) {
  // A relative path needs no descriptor: AT_FDCWD stands for the current directory in each call
  // that takes one.
  if (!absolute) return std::make_shared<HostDirectory>(AT_FDCWD, ".");
  // Only there to satisfy OpenAt: the host ignores the base directory for an absolute name such as
  // "/".
  const HostDirectory current(AT_FDCWD, ".");
  const int fd = OpenAt(current, "/", kDirectoryFlags);
  if (fd < 0) {
    const int error = errno;
    throw HostError(FailureForHostError(error, HostOperation::kOpenForReading),
                    "cannot open the root directory", error);
  }
  return std::make_shared<HostDirectory>(fd, "/");
}

// Reads the directory on first use and keeps the sorted names in it, without "." and "..". Later
// changes reach the listing through UpdateListings, not by reading again.
const PathLookup::Listing& PathLookup::ListingOf(const HostDirectory& directory,
                                                 const std::string& dosPath) {
  if (directory.listing_) return *directory.listing_;

  // A directory that cannot be listed (no descriptor left, no access) is a
  // failure of the lookup, never an empty directory.
  const int fd = OpenAt(directory, ".", O_RDONLY | O_DIRECTORY);
  // fdopendir takes over the descriptor when it succeeds, and closing the stream closes it. When
  // it fails the descriptor is still ours, hence the close below, after errno has been saved.
  std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? fdopendir(fd) : nullptr);
  if (!dir) {
    const int error = errno;
    if (fd >= 0) close(fd);
    throw HostError(FailureForHostError(error, HostOperation::kOpenForReading),
                    dosPath + ": cannot list " +
                        AbsoluteHostPath(directory.hostPath()),
                    error);
  }
  Listing names;
  while (const dirent* item = readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  dir.reset();
  std::sort(names.begin(), names.end(), FoldedLess);
  directory.listing_ = std::move(names);
  return *directory.listing_;
}

// The entry that `name` stands for when no entry has its exact spelling. An entry equal but for
// letter case wins over one of the short form; among several, the first in byte order is taken, so
// "Readme" goes before "readme". For the short form an exact spelling is preferred. Returns
// nothing when neither matches.
std::optional<std::string> PathLookup::OtherSpelling(
    const HostDirectory& directory, const std::string& name,
    const std::string& dosPath) {
  const Listing& names = ListingOf(directory, dosPath);
  // The entries whose folded name is that of `wanted`, in byte order.
  const auto matching = [&names](const std::string& wanted) {
    // Compares folded names only, unlike FoldedLess, so that the range covers all spellings; the
    // listing's order is a refinement of this one, which keeps the search valid.
    return std::equal_range(names.begin(), names.end(), wanted,
                            [](const std::string& a, const std::string& b) {
                              return CompareFolded(a, b) < 0;
                            });
  };
  const auto [first, last] = matching(name);
  if (first != last) return *first;

  const std::optional<std::string> shortened = ShortName(name);
  if (!shortened) return std::nullopt;
  const auto [shortFirst, shortLast] = matching(*shortened);
  if (shortFirst == shortLast) return std::nullopt;
  const auto exact = std::find(shortFirst, shortLast, *shortened);
  return exact != shortLast ? *exact : *shortFirst;
}

DirectoryRef PathLookup::EnterThroughEntry(const DirectoryRef& directory,
                                           const std::string& name,
                                           int& linksLeft,
                                           const std::string& dosPath) {
  struct stat status;
  // Opening reports a link and a plain file alike as ENOTDIR; this status tells them apart, and
  // only a link leads on.
  if (fstatat(directory->fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      !S_ISLNK(status.st_mode)) {
    throw DirectoryNotFound(*directory, name, dosPath);
  }
  const FoundEntry target = FollowLink(directory, name, linksLeft, dosPath);
  if (!target.IsDirectory()) {
    throw DirectoryNotFound(*target.directory, target.name, dosPath);
  }
  // The target is then the directory already open, so there is nothing left to enter.
  if (target.name == ".") return target.directory;
  return EnterExact(target.directory, target.name, linksLeft, dosPath);
}

// Enters `name` exactly as spelled. Returns null only when the host has no such entry, which lets
// EnterComponent try another spelling; other errors throw, so that a directory that may not be
// searched is not taken for a missing one.
DirectoryRef PathLookup::TryEnter(const DirectoryRef& directory,
                                  const std::string& name, int& linksLeft,
                                  const std::string& dosPath) {
  // A directory is judged as passed through when the way leads on from it;
  // the last one reached is judged by its use.
  Guard(*directory, RootGuard::Use::kPassage, dosPath);
  const int fd = OpenAt(*directory, name, kDirectoryFlags);
  if (fd >= 0) {
    return std::make_shared<HostDirectory>(
        fd, JoinHostPath(directory->hostPath(), name));
  }
  if (IsMissing(errno)) return nullptr;
  // A symbolic link, or an entry that is no directory.
  if (errno == ENOTDIR) {
    return EnterThroughEntry(directory, name, linksLeft, dosPath);
  }
  throw EnteringFailed(errno, *directory, name, dosPath);
}

DirectoryRef PathLookup::EnterExact(const DirectoryRef& directory,
                                    const std::string& name, int& linksLeft,
                                    const std::string& dosPath) {
  DirectoryRef entered = TryEnter(directory, name, linksLeft, dosPath);
  if (!entered) throw DirectoryNotFound(*directory, name, dosPath);
  return entered;
}

// Tries the exact name first, so the directory is listed only when that is missing. `spelling`
// receives the name as the host has it, which Walk keeps for SpelledName.
DirectoryRef PathLookup::EnterComponent(const DirectoryRef& directory,
                                        const std::string& name,
                                        const std::string& dosPath,
                                        std::string& spelling) {
  int linksLeft = kMaxLinks;
  spelling = name;
  if (DirectoryRef entered = TryEnter(directory, name, linksLeft, dosPath)) {
    return entered;
  }
  // ".." is no entry of the listing and has no other spelling.
  const std::optional<std::string> other =
      name == ".." ? std::nullopt : OtherSpelling(*directory, name, dosPath);
  if (!other) throw DirectoryNotFound(*directory, name, dosPath);
  spelling = *other;
  return EnterExact(directory, spelling, linksLeft, dosPath);
}

FoundEntry PathLookup::FollowLink(const DirectoryRef& directory,
                                  const std::string& name, int& linksLeft,
                                  const std::string& dosPath) {
  // The link is opened itself, so that its owner and its target are read
  // from the same link, whatever happens to its name meanwhile.
  Descriptor link(OpenAt(*directory, name, O_PATH));
  if (link.fd < 0) throw EnteringFailed(errno, *directory, name, dosPath);
  FoundEntry entry{directory, name, true, false, {}};
  if (fstat(link.fd, &entry.status) != 0) {
    throw EnteringFailed(errno, *directory, name, dosPath);
  }
  if (!S_ISLNK(entry.status.st_mode)) return entry;  // replaced meanwhile
  if (!MayFollowLink(entry.status)) {
    throw Failure(FailureNumber::kAccessDenied,
                  dosPath +
                      ": not following a symbolic link of another user: " +
                      AbsoluteHostPath(entry.HostPath()));
  }
  // The counter is shared with the links met inside the target, which makes a loop of links end.
  // Starting from 40, the 40th link brings it to 0 and is still followed; the 41st brings it to -1
  // and fails.
  if (--linksLeft < 0) {
    throw Failure(FailureNumber::kPathNotFound,
                  "too many symbolic links in " + dosPath);
  }
  // readlinkat cuts a long target without an error, so only a result shorter than the buffer is
  // known to be whole. One byte more than the reported size allows that: for a size of 5 the
  // buffer has 6, and a length of 5 is accepted at once.
  std::string target(static_cast<std::size_t>(entry.status.st_size) + 1, '\0');
  for (;;) {
    // The empty name makes the host read the link that the descriptor holds, not whatever has the
    // name by now.
    const ssize_t length =
        readlinkat(link.fd, "", target.data(), target.size());
    if (length < 0) throw EnteringFailed(errno, *directory, name, dosPath);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);  // the link grew meanwhile
  }
  FoundEntry found = FindHostPath(target, directory, linksLeft, dosPath);
  found.throughLink = true;
  return found;
}

// Resolves a host path, such as a link's target, from `base`, or from the root when it starts with
// "/". Names must match exactly; letter case is not folded here. A missing last entry comes back
// with `exists` false, while a missing directory on the way throws.
FoundEntry PathLookup::FindHostPath(const std::string& target,
                                    const DirectoryRef& base, int& linksLeft,
                                    const std::string& dosPath) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // Empty names and "." are dropped, so "a//./b" gives a and b. The loop also runs with `start` at
  // the very end, which handles an empty target and a trailing slash.
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    std::string name = target.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = end + 1;
  }

  DirectoryRef directory =
      !target.empty() && target.front() == '/' ? Start(true) : base;
  const std::size_t last = names.empty() ? 0 : names.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    directory = EnterExact(directory, names[i], linksLeft, dosPath);
  }
  // The path ends at a directory with no name of its own here, so it is entered and returned as
  // its own entry ".".
  if (names.empty() || names.back() == "..") {
    if (!names.empty()) {
      directory = EnterExact(directory, "..", linksLeft, dosPath);
    }
    FoundEntry entry{directory, ".", true, false, {}};
    if (fstatat(directory->fd(), ".", &entry.status, 0) != 0) {
      throw EnteringFailed(errno, *directory, ".", dosPath);
    }
    return entry;
  }

  FoundEntry entry{directory, names.back(), false, false, {}};
  if (fstatat(directory->fd(), entry.name.c_str(), &entry.status,
              AT_SYMLINK_NOFOLLOW) == 0) {
    entry.exists = true;
    if (entry.IsLink()) {
      return FollowLink(directory, entry.name, linksLeft, dosPath);
    }
  } else if (!IsMissing(errno)) {
    throw EnteringFailed(errno, *directory, entry.name, dosPath);
  }
  return entry;
}

// Looks up the last name of a path in `directory`. A missing entry is returned under the name
// asked for, with `exists` false. `spelling` receives the entry's name in this directory, even
// when a link is then followed to an entry of another name.
FoundEntry PathLookup::FindFinal(const DirectoryRef& directory,
                                 const std::string& name, FinalLink finalLink,
                                 const std::string& dosPath,
                                 std::string& spelling) {
  int linksLeft = kMaxLinks;
  spelling = name;
  if (name == "..") return FindHostPath(name, directory, linksLeft, dosPath);

  FoundEntry entry{directory, name, false, false, {}};
  int result = fstatat(directory->fd(), name.c_str(), &entry.status,
                       AT_SYMLINK_NOFOLLOW);
  if (result != 0 && IsMissing(errno)) {
    const std::optional<std::string> spelling =
        OtherSpelling(*directory, name, dosPath);
    if (!spelling) return entry;  // missing: the name as spelled
    entry.name = *spelling;
    result = fstatat(directory->fd(), entry.name.c_str(), &entry.status,
                     AT_SYMLINK_NOFOLLOW);
    if (result != 0 && IsMissing(errno)) return entry;  // gone meanwhile
  }
  if (result != 0) throw EnteringFailed(errno, *directory, entry.name, dosPath);
  entry.exists = true;
  spelling = entry.name;
  if (entry.IsLink() && finalLink == FinalLink::kFollow) {
    return FollowLink(directory, entry.name, linksLeft, dosPath);
  }
  return entry;
}

// Opens the directory reached by the first `count` components and makes it and its nearest
// ancestors the kept ones.
DirectoryRef PathLookup::Walk(const DosPath& path, std::size_t count,
                              const std::string& dosPath) {
  const std::string key = KeyOf(path, count);

  // Start at the deepest directory kept that lies on the way.
  DirectoryRef directory;
  std::size_t depth = 0;
  for (const KeptDirectory& kept : directories_) {
    // The test for no directory yet is needed for a kept start directory, whose depth 0 is not
    // greater than the initial 0.
    if ((!directory || kept.depth > depth) && IsKeyPrefix(kept.key, key)) {
      directory = kept.directory;
      depth = kept.depth;
    }
  }
  const bool startKept = directory != nullptr;
  if (!startKept) directory = Start(path.absolute);

  // What stays kept: this path's directory and its nearest ancestors.
  const std::size_t keepFrom =
      count > kKeptAncestors ? count - kKeptAncestors : 0;
  std::vector<KeptDirectory> kept;
  // Old directories that lie on this path come first and new ones are added below by rising depth,
  // which keeps the order that EntryRemoved relies on.
  for (const KeptDirectory& old : directories_) {
    if (old.depth >= keepFrom && old.depth <= depth &&
        IsKeyPrefix(old.key, key)) {
      kept.push_back(old);
    }
  }
  if (!startKept && depth >= keepFrom) {
    kept.push_back({KeyOf(path, depth), depth, directory, ""});
  }
  std::string spelling;
  for (std::size_t i = depth; i < count; ++i) {
    directory =
        EnterComponent(directory, path.components[i], dosPath, spelling);
    if (i + 1 >= keepFrom) {
      kept.push_back({KeyOf(path, i + 1), i + 1, directory, spelling});
    }
  }
  // Replaced only once the whole way has been walked, so a component that is not found does not by
  // itself cost the directories kept before.
  directories_ = std::move(kept);
  return directory;
}

DirectoryRef PathLookup::ReachDirectory(const DosPath& path,
                                        const std::string& dosPath) {
  // An empty path has no last component to leave off; subtracting from 0 would wrap around.
  const std::size_t count =
      path.components.empty() ? 0 : path.components.size() - 1;
  return Walk(path, count, dosPath);
}

// Reaches the directory that holds the path's last name and has it judged as one whose files are
// used, a use that Walk does not check for.
DirectoryRef PathLookup::FindDirectory(const DosPath& path,
                                       const std::string& dosPath) {
  DirectoryRef directory = ReachDirectory(path, dosPath);
  Guard(*directory, RootGuard::Use::kFiles, dosPath);
  return directory;
}

FoundEntry PathLookup::Find(const DosPath& path, const std::string& dosPath,
                            FinalLink finalLink) {
  // A path without components is its start directory, which has no parent to search and no
  // spelling to keep.
  if (path.components.empty()) {
    int linksLeft = kMaxLinks;
    FoundEntry found =
        FindHostPath("", Start(path.absolute), linksLeft, dosPath);
    Guard(*found.directory, RootGuard::Use::kFiles, dosPath);
    return found;
  }
  const DirectoryRef directory = FindDirectory(path, dosPath);
  std::string spelling;
  FoundEntry found = FindFinal(directory, path.components.back(), finalLink,
                               dosPath, spelling);
  // Recorded for a missing entry too, with the name as asked, so SpelledName can count on it after
  // Find.
  lastFinal_ = KeptSpelling{KeyOf(path, path.components.size()),
                            path.components.back(), spelling};
  // A link may have led to another directory.
  Guard(*found.directory, RootGuard::Use::kFiles, dosPath);
  return found;
}

// The host's spelling of the path's last name, from the kept directories or the last Find when
// either has this path, otherwise by a new lookup. That lookup keeps a final link as it is, since
// the link's own name is wanted and not its target's.
std::string PathLookup::SpelledName(const DosPath& path,
                                    const std::string& dosPath) {
  const std::string key = KeyOf(path, path.components.size());
  for (const KeptDirectory& kept : directories_) {
    if (kept.key == key) return kept.spelling;
  }
  if (!lastFinal_ || lastFinal_->key != key) {
    Find(path, dosPath, FinalLink::kKeep);
  }
  return lastFinal_->spelling;
}

}  // namespace boardbook
