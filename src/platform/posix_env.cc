#include "platform/posix_env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "terminal/signals.h"
#include "text/failure.h"

namespace boardbook {
namespace {

// The failures of an entry found where a file belongs; `file` as
// DescribeFile gives it.
Failure DirectoryInTheWay(const std::string& file) {
  return Failure(FailureNumber::kAccessDenied, file + " is a directory");
}

Failure NoRegularFile(const std::string& file) {
  return Failure(FailureNumber::kAccessDenied,
                 file + " is not a regular file and is left alone");
}

Failure AlreadyOpen(const std::string& file) {
  return Failure(FailureNumber::kFileAlreadyOpen,
                 file + " is already open on another stream");
}

// A file that the lookup did not find: the name it looked for, and where.
Failure NotFound(const std::string& dosPath, const FoundEntry& found) {
  return Failure(FailureNumber::kFileNotFound,
                 dosPath + ": no " + found.name + " in " +
                     AbsoluteHostPath(found.directory->hostPath()));
}

std::string Describe(const std::string& dosPath, const FoundEntry& found) {
  return DescribeFile(dosPath, found.HostPath());
}

bool IsReadOnlyError(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

PosixEnv::PosixEnv(const RootGuard* guard) : lookup_(guard), drafts_(lookup_) {}

std::unique_ptr<ReadableFile> PosixEnv::OpenForReading(
    std::string_view dosPath) {
  const std::string name(dosPath);
  const DosPath path = ParseDosPath(dosPath);
  int fd = -1;
  std::string hostPath;
  if (!path.components.empty()) {
    // The name as spelled first: one call when it is a plain file.
    const DirectoryRef directory = lookup_.FindDirectory(path, name);
    fd = lookup_.OpenAt(*directory, path.components.back(),
                        O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      hostPath = JoinHostPath(directory->hostPath(), path.components.back());
    }
  }
  if (fd < 0) {
    const FoundEntry found = lookup_.Find(path, name, FinalLink::kFollow);
    if (!found.exists) throw NotFound(name, found);
    hostPath = found.HostPath();
    if (found.IsDirectory()) throw DirectoryInTheWay(Describe(name, found));
    fd = lookup_.OpenAt(*found.directory, found.name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      throw HostFailure(error, HostOperation::kOpenForReading,
                        Describe(name, found));
    }
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    throw DirectoryInTheWay(DescribeFile(name, hostPath));
  }
  if (!S_ISREG(status.st_mode)) MakeBlocking(fd);
  return MakeReadableFile(fd, status, openFiles_, name, std::move(hostPath));
}

FoundEntry PosixEnv::FindPage(const std::string& name) {
  FoundEntry found = lookup_.Find(ParseDosPath(name), name, FinalLink::kFollow);
  if (found.IsDirectory()) throw DirectoryInTheWay(Describe(name, found));
  if (found.exists && !S_ISREG(found.status.st_mode)) {
    throw NoRegularFile(Describe(name, found));
  }
  return found;
}

std::unique_ptr<WritableFile> PosixEnv::OpenForAppending(
    const std::string& name) {
  const FoundEntry found = FindPage(name);
  if (found.exists && openFiles_.Contains(IdentityOf(found.status))) {
    throw AlreadyOpen(Describe(name, found));
  }

  const int common = O_CREAT | O_NONBLOCK;
  const HostDirectory& directory = *found.directory;
  // Read access lets the Ctrl-Z at the end be found; without it, append.
  int fd = lookup_.OpenAt(directory, found.name, O_RDWR | common, 0666);
  if (fd < 0 && errno == EACCES) {
    fd = lookup_.OpenAt(directory, found.name, O_WRONLY | O_APPEND | common,
                        0666);
  }
  if (fd < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting,
                      Describe(name, found));
  }
  if (!found.exists) lookup_.EntryAdded(directory, found.name);

  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    throw DirectoryInTheWay(Describe(name, found));
  }
  MakeBlocking(fd);
  SeekToAppendPosition(fd, status);
  return MakeWritableFile(fd, status, openFiles_, name, found.HostPath());
}

std::unique_ptr<WritableFile> PosixEnv::BeginDraft(const std::string& name) {
  const FoundEntry found = FindPage(name);
  // A version of the page waiting is put in place first, so that the
  // page's versions take its place in the order they were written.
  if (drafts_.IsWaiting(name, found)) drafts_.PutWaitingInPlace();
  const HostDirectory& directory = *found.directory;
  if (drafts_.IsPageOfADraft(found) ||
      (found.exists && openFiles_.Contains(IdentityOf(found.status)))) {
    throw AlreadyOpen(Describe(name, found));
  }
  // Renaming needs no write access to the page itself, so the page's own
  // permission is asked for: a page the running user may not write stays.
  // Root may write every page; where the host refuses even root (a page on
  // a read-only disk), creating or renaming the new version fails instead.
  if (found.exists && Running().uid != 0 &&
      faccessat(directory.fd(), found.name.c_str(), W_OK, AT_EACCESS) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting,
                      Describe(name, found));
  }

  return drafts_.Begin(name, found, Running());
}

const RunningUser& PosixEnv::Running() {
  if (!running_) running_ = RunningUser{geteuid(), getegid()};
  return *running_;
}

std::unique_ptr<WritableFile> PosixEnv::OpenForWriting(std::string_view dosPath,
                                                       WriteMode mode) {
  const std::string name(dosPath);
  if (drafts_.Has(name)) {
    drafts_.CheckNoStreamOpen(name);
    if (mode == WriteMode::kAppend) return drafts_.Reopen(name);
    drafts_.Discard(name);
  }
  if (mode == WriteMode::kAppend) return OpenForAppending(name);
  return BeginDraft(name);
}

// Held on a descriptor of the mailbox's directory: a lock on a file in it
// would stay with the file when another file is renamed over its name.
class PosixEnv::DirectoryLock final : public RunLock {
 public:
  DirectoryLock(int fd, PageDrafts& drafts) : fd_(fd), drafts_(drafts) {
    drafts_.SetLocked(true);
  }
  ~DirectoryLock() override {
    drafts_.SetLocked(false);
    close(fd_);
  }

 private:
  int fd_;
  PageDrafts& drafts_;
};

std::unique_ptr<RunLock> PosixEnv::LockWorkingDirectory() {
  const HostDirectory current(AT_FDCWD, ".");
  const int fd = lookup_.OpenAt(current, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kLock, AbsoluteHostPath("."));
  }
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return std::make_unique<DirectoryLock>(fd, drafts_);
    }
    const int error = errno;
    if (RetryAfter(error)) continue;
    close(fd);
    switch (error) {
      case EWOULDBLOCK:
        throw Failure(FailureNumber::kSharingViolation,
                      AbsoluteHostPath(".") + " is locked by another process");
      case ENOLCK:
      case EOPNOTSUPP:
      case EINVAL:
      case EBADF:  // a network file system locks only files open for writing
        return nullptr;
      default:
        throw HostFailure(error, HostOperation::kLock, AbsoluteHostPath("."));
    }
  }
}

void PosixEnv::Publish(std::string_view dosPath) {
  // A file appended to in place has no draft.
  if (drafts_.Has(dosPath)) drafts_.Publish(dosPath);
}

void PosixEnv::Discard(std::string_view dosPath) { drafts_.Discard(dosPath); }

std::vector<Failure> PosixEnv::Commit() { return drafts_.Commit(); }

void PosixEnv::Delete(std::string_view dosPath) {
  const std::string name(dosPath);
  drafts_.Discard(name);
  const FoundEntry found =
      lookup_.Find(ParseDosPath(dosPath), name, FinalLink::kKeep);
  if (drafts_.IsWaiting(name, found)) drafts_.PutWaitingInPlace();
  const int directory = found.directory->fd();
  // A version left by a run that was killed goes with the page.
  drafts_.RemoveLeftover(*found.directory, found.name);
  if (!found.exists) throw NotFound(name, found);
  if (found.IsDirectory()) throw DirectoryInTheWay(Describe(name, found));
  if (!S_ISREG(found.status.st_mode) && !found.IsLink()) {
    throw NoRegularFile(Describe(name, found));
  }
  // A link that may be followed is as writable as its target (one that
  // leads nowhere is no page to keep); a link of another user is not
  // followed, only removed.
  const bool mayBeKept = !found.IsLink() || MayFollowLink(found.status);
  if (mayBeKept &&
      faccessat(directory, found.name.c_str(), W_OK, AT_EACCESS) != 0 &&
      IsReadOnlyError(errno)) {
    throw Failure(FailureNumber::kAccessDenied,
                  Describe(name, found) + " is read-only and kept");
  }
  if (unlinkat(directory, found.name.c_str(), 0) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kDelete, Describe(name, found));
  }
  lookup_.EntryRemoved(*found.directory, found.name);
}

std::unique_ptr<ReadableFile> PosixEnv::OpenHostFile(
    std::string_view hostPath) {
  const std::string path(hostPath);
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    struct stat link;
    if (error == ENOENT && lstat(path.c_str(), &link) != 0) return nullptr;
    if (error == ENOENT) {
      throw Failure(
          FailureNumber::kFileNotFound,
          "cannot open " + path + ": its symbolic link leads nowhere");
    }
    throw HostFailure(error, HostOperation::kOpenForReading, path);
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    throw Failure(FailureNumber::kAccessDenied,
                  "cannot read " + path + ": not a regular file");
  }
  MakeBlocking(fd);
  return MakeReadableFile(fd, status, openFiles_, "", path);
}

Text PosixEnv::SpellingOnHost(std::string_view dosPath, std::size_t from) {
  const std::string name(dosPath);
  DosPath path = ParseDosPath(dosPath);
  // Each component as the entry of its directory is spelled (a link's own
  // name, not its target's), from the last to the first: the directories
  // of the shorter paths are then kept from the longer one, and the
  // positions of the components before stay valid.
  Text spelled(dosPath);
  while (!path.components.empty() && path.positions.back() >= from) {
    const std::string& component = path.components.back();
    if (component != "..") {
      spelled.replace(path.positions.back(), component.size(),
                      lookup_.SpelledName(path, name));
    }
    path.components.pop_back();
    path.positions.pop_back();
  }
  return spelled;
}

}  // namespace boardbook
