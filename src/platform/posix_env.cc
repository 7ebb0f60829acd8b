#include "platform/posix_env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "text/failure.h"

namespace boardbook {
namespace {

constexpr char kEndMark = 26;  // Ctrl-Z
constexpr off_t kEndMarkWindow = 128;

using Identity = PosixEnv::OpenFiles::Identity;

Identity IdentityOf(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

// Writes all `length` bytes to `fd`; returns 0, or the host's error (ENOSPC
// when nothing more is taken).
int WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t count = write(fd, data, length);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count < 0 ? errno : ENOSPC;
    data += count;
    length -= static_cast<std::size_t>(count);
  }
  return 0;
}

// An open descriptor of this Env, counted in its open files while it lives.
class OpenDescriptor {
 public:
  // `dosPath` and `hostPath` name the file in reports (see DescribeFile).
  OpenDescriptor(int fd, const struct stat& status,
                 PosixEnv::OpenFiles& openFiles, std::string dosPath,
                 std::string hostPath)
      : fd_(fd),
        identity_(IdentityOf(status)),
        openFiles_(openFiles),
        dosPath_(std::move(dosPath)),
        hostPath_(std::move(hostPath)) {
    openFiles_.Add(identity_);
  }
  ~OpenDescriptor() {
    if (fd_ >= 0) Release();
  }
  OpenDescriptor(const OpenDescriptor&) = delete;
  OpenDescriptor& operator=(const OpenDescriptor&) = delete;

  int fd() const { return fd_; }
  // The file as reports name it; composed only when a report needs it.
  std::string path() const { return DescribeFile(dosPath_, hostPath_); }

  // Closes the descriptor; returns the errno of a failed close, or 0.
  int Release() {
    openFiles_.Remove(identity_);
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
  Identity identity_;
  PosixEnv::OpenFiles& openFiles_;
  std::string dosPath_;
  std::string hostPath_;
};

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, const struct stat& status,
                    PosixEnv::OpenFiles& openFiles, std::string dosPath,
                    std::string hostPath)
      : descriptor_(fd, status, openFiles, std::move(dosPath),
                    std::move(hostPath)),
        length_(
            static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))),
        regular_(S_ISREG(status.st_mode)) {}

  // A regular file that gives fewer bytes than asked for is at its end at
  // that moment, so the read that would only confirm it is left out: one
  // system call less for every message list.
  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (atEnd_) return 0;
    for (;;) {
      const ssize_t count = read(descriptor_.fd(), buffer, capacity);
      if (count >= 0) {
        atEnd_ = regular_ && static_cast<std::size_t>(count) < capacity;
        return static_cast<std::size_t>(count);
      }
      if (errno != EINTR) {
        const int error = errno;
        throw HostFailure(error, HostOperation::kRead, descriptor_.path());
      }
    }
  }

  std::uint64_t Length() const override { return length_; }
  std::string name() const override { return descriptor_.path(); }

  bool TryLock() override {
    for (;;) {
      if (flock(descriptor_.fd(), LOCK_EX | LOCK_NB) == 0) return true;
      switch (errno) {
        case EINTR:
          continue;
        case EWOULDBLOCK:
          throw Failure(FailureNumber::kSharingViolation,
                        descriptor_.path() + " is locked by another process");
        case ENOLCK:
        case EOPNOTSUPP:
        case EINVAL:
        case EBADF:  // a network file system locks only files open for writing
          return false;
        default: {
          const int error = errno;
          throw HostFailure(error, HostOperation::kLock, descriptor_.path());
        }
      }
    }
  }

 private:
  OpenDescriptor descriptor_;
  std::uint64_t length_;
  bool regular_;
  bool atEnd_ = false;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, const struct stat& status,
                    PosixEnv::OpenFiles& openFiles, std::string dosPath,
                    std::string hostPath)
      : descriptor_(fd, status, openFiles, std::move(dosPath),
                    std::move(hostPath)) {}

  void Write(const char* data, std::size_t length) override {
    if (const int error = WriteAll(descriptor_.fd(), data, length)) {
      throw HostFailure(error, HostOperation::kWrite, descriptor_.path());
    }
  }

  void Close() override {
    if (descriptor_.fd() < 0) return;
    const int error = descriptor_.Release();
    if (error != 0) {
      throw HostFailure(error, HostOperation::kClose, descriptor_.path());
    }
  }

 private:
  OpenDescriptor descriptor_;
};

// Non-blocking opening keeps a FIFO from stalling the run; the descriptor is
// made blocking again for the reads and writes.
void MakeBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The failures of an entry found where a file belongs; `file` as
// DescribeFile gives it.
Failure DirectoryInTheWay(const std::string& file) {
  return Failure(FailureNumber::kAccessDenied, file + " is a directory");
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

// Places the write position of a file opened for appending: at the first
// Ctrl-Z within its last 128 bytes, or at its end.
void SeekToAppendPosition(int fd, const struct stat& status) {
  off_t position = S_ISREG(status.st_mode) ? status.st_size : 0;
  if (position > 0) {
    const off_t windowStart = std::max<off_t>(0, position - kEndMarkWindow);
    char tail[kEndMarkWindow];
    const ssize_t count =
        pread(fd, tail, static_cast<std::size_t>(position - windowStart),
              windowStart);
    for (ssize_t i = 0; i < count; ++i) {
      if (tail[i] == kEndMark) {
        position = windowStart + i;
        break;
      }
    }
  }
  lseek(fd, position, SEEK_SET);
}

constexpr std::string_view kDraftSuffix = ".boardbook2html-new";

// The name of a new version of the page `pageName`.
std::string DraftNameOf(const std::string& pageName) {
  return "." + pageName + std::string(kDraftSuffix);
}

bool IsReadOnlyError(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

struct PosixEnv::Draft {
  std::string dosPath;
  std::weak_ptr<const HostDirectory> directory;  // while it is kept open
  std::string finalName;     // the page's name in the directory
  std::string draftName;     // the version's name beside it
  std::string hostPath;      // the page's host path, for reports
  bool throughLink = false;  // the page's name is a link's target
  int fd = -1;
  bool streamOpen = false;

  // The page as reports name it.
  std::string Describe() const { return DescribeFile(dosPath, hostPath); }
};

namespace {

// The stream of a version of a page: its writes go to the draft's file, and
// closing the stream leaves the file open for the next stream or for
// publication.
class DraftStream final : public WritableFile {
 public:
  explicit DraftStream(std::shared_ptr<PosixEnv::Draft> draft)
      : draft_(std::move(draft)) {
    draft_->streamOpen = true;
  }
  ~DraftStream() override { draft_->streamOpen = false; }

  void Write(const char* data, std::size_t length) override {
    if (draft_->fd < 0) {
      throw Failure(FailureNumber::kAccessDenied,
                    "discarded meanwhile: " + draft_->Describe());
    }
    if (const int error = WriteAll(draft_->fd, data, length)) {
      throw HostFailure(error, HostOperation::kWrite, draft_->Describe());
    }
  }
  void Close() override { draft_->streamOpen = false; }

 private:
  std::shared_ptr<PosixEnv::Draft> draft_;
};

// Gives the new version of a page the permission bits of the old one and,
// when the converter runs as root, its owner, so that whoever could read
// the old page can read the new one. The owner is kept as far as the host
// allows; the permission bits are set after it, as a change of owner may
// clear some of them.
void KeepOwnerAndMode(int fd, const struct stat& old, mode_t createdMode,
                      uid_t euid, gid_t egid) {
  bool modeChanged = false;
  if (euid == 0 && (old.st_uid != 0 || old.st_gid != egid)) {
    modeChanged = fchown(fd, old.st_uid, old.st_gid) == 0;
  }
  const mode_t wanted = old.st_mode & 07777;
  if (modeChanged || wanted != createdMode) fchmod(fd, wanted);
}

}  // namespace

void PosixEnv::OpenFiles::Remove(Identity identity) {
  const auto slot = counts_.find(identity);
  if (slot != counts_.end() && --slot->second == 0) counts_.erase(slot);
}

PosixEnv::PosixEnv()
    : umask_(CurrentUmask()), euid_(geteuid()), egid_(getegid()) {}

PosixEnv::~PosixEnv() {
  for (auto& [path, draft] : drafts_) Discard(*draft);
}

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
  return std::make_unique<PosixReadableFile>(fd, status, openFiles_, name,
                                             std::move(hostPath));
}

std::unique_ptr<WritableFile> PosixEnv::OpenInPlace(const std::string& name,
                                                    WriteMode mode) {
  const FoundEntry found =
      lookup_.Find(ParseDosPath(name), name, FinalLink::kFollow);
  if (found.IsDirectory()) throw DirectoryInTheWay(Describe(name, found));
  if (found.exists && openFiles_.Contains(IdentityOf(found.status))) {
    throw AlreadyOpen(Describe(name, found));
  }

  const int common = O_CREAT | O_NONBLOCK;
  const HostDirectory& directory = *found.directory;
  int fd = -1;
  if (mode == WriteMode::kCreate) {
    fd = lookup_.OpenAt(directory, found.name, O_WRONLY | O_TRUNC | common,
                        0666);
  } else {
    // Read access lets the Ctrl-Z at the end be found; without it, append.
    fd = lookup_.OpenAt(directory, found.name, O_RDWR | common, 0666);
    if (fd < 0 && errno == EACCES) {
      fd = lookup_.OpenAt(directory, found.name, O_WRONLY | O_APPEND | common,
                          0666);
    }
  }
  if (fd < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting,
                      Describe(name, found));
  }
  if (!found.exists) lookup_.Changed(directory);

  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    throw DirectoryInTheWay(Describe(name, found));
  }
  MakeBlocking(fd);
  if (mode == WriteMode::kAppend) SeekToAppendPosition(fd, status);
  return std::make_unique<PosixWritableFile>(fd, status, openFiles_, name,
                                             found.HostPath());
}

std::unique_ptr<WritableFile> PosixEnv::BeginDraft(const std::string& name) {
  const FoundEntry found =
      lookup_.Find(ParseDosPath(name), name, FinalLink::kFollow);
  if (found.IsDirectory()) throw DirectoryInTheWay(Describe(name, found));
  // A device or FIFO has no content to replace.
  if (found.exists && !S_ISREG(found.status.st_mode)) {
    return OpenInPlace(name, WriteMode::kCreate);
  }
  const HostDirectory& directory = *found.directory;
  const bool pageOfADraft =
      std::any_of(drafts_.begin(), drafts_.end(), [&](const auto& item) {
        const Draft& other = *item.second;
        // A page not there yet is found as the lookup would find the
        // other's once it is there: in any letter case.
        const bool sameName =
            other.finalName == found.name ||
            (!found.exists && FoldName(other.finalName) == FoldName(found.name));
        if (!sameName) return false;
        const DirectoryRef otherDirectory = DirectoryOf(other);
        return otherDirectory &&
               otherDirectory->identity() == directory.identity();
      });
  if (pageOfADraft ||
      (found.exists && openFiles_.Contains(IdentityOf(found.status)))) {
    throw AlreadyOpen(Describe(name, found));
  }
  // Renaming needs no write access to the page itself, so the page's own
  // permission is asked for: a page the running user may not write stays.
  // Root may write every page; where the host refuses even root (a page on
  // a read-only disk), creating or renaming the new version fails instead.
  if (found.exists && euid_ != 0 &&
      faccessat(directory.fd(), found.name.c_str(), W_OK, AT_EACCESS) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting,
                      Describe(name, found));
  }

  auto draft = std::make_shared<Draft>();
  draft->dosPath = name;
  draft->directory = found.directory;
  draft->finalName = found.name;
  draft->draftName = DraftNameOf(found.name);
  draft->hostPath = found.HostPath();
  draft->throughLink = found.throughLink;
  const mode_t createdMode =
      (found.exists ? found.status.st_mode & 0777 : 0666) & ~umask_;
  const int flags = O_WRONLY | O_CREAT | O_EXCL;
  int fd = lookup_.OpenAt(directory, draft->draftName, flags, createdMode);
  if (fd < 0 && errno == EEXIST) {
    // Left by a run that was stopped short.
    unlinkat(directory.fd(), draft->draftName.c_str(), 0);
    fd = lookup_.OpenAt(directory, draft->draftName, flags, createdMode);
  }
  if (fd < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, draft->Describe());
  }
  draft->fd = fd;
  if (found.exists) {
    KeepOwnerAndMode(fd, found.status, createdMode, euid_, egid_);
  }
  drafts_[name] = draft;
  return std::make_unique<DraftStream>(std::move(draft));
}

std::unique_ptr<WritableFile> PosixEnv::ReopenDraft(
    const std::shared_ptr<Draft>& draft) {
  struct stat status;
  if (fstat(draft->fd, &status) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, draft->Describe());
  }
  SeekToAppendPosition(draft->fd, status);
  return std::make_unique<DraftStream>(draft);
}

std::unique_ptr<WritableFile> PosixEnv::OpenForWriting(std::string_view dosPath,
                                                       WriteMode mode) {
  const std::string name(dosPath);
  const auto begun = drafts_.find(name);
  if (begun != drafts_.end()) {
    const std::shared_ptr<Draft> draft = begun->second;
    if (draft->streamOpen) throw AlreadyOpen(draft->Describe());
    if (mode == WriteMode::kAppend) return ReopenDraft(draft);
    Discard(*draft);
    drafts_.erase(begun);
  }
  if (mode == WriteMode::kAppend) return OpenInPlace(name, mode);
  return BeginDraft(name);
}

DirectoryRef PosixEnv::DirectoryOf(const Draft& draft) {
  if (DirectoryRef kept = draft.directory.lock()) return kept;
  // Found again, it must still hold the draft's own file.
  try {
    const DosPath path = ParseDosPath(draft.dosPath);
    DirectoryRef directory =
        draft.throughLink
            ? lookup_.Find(path, draft.dosPath, FinalLink::kFollow).directory
            : lookup_.FindDirectory(path, draft.dosPath);
    struct stat named;
    struct stat open;
    if (fstatat(directory->fd(), draft.draftName.c_str(), &named,
                AT_SYMLINK_NOFOLLOW) == 0 &&
        fstat(draft.fd, &open) == 0 && IdentityOf(named) == IdentityOf(open)) {
      return directory;
    }
  } catch (const Failure&) {
  }
  return nullptr;
}

void PosixEnv::Discard(Draft& draft) {
  if (draft.fd < 0) return;
  const DirectoryRef directory = DirectoryOf(draft);
  close(draft.fd);
  draft.fd = -1;
  if (directory) unlinkat(directory->fd(), draft.draftName.c_str(), 0);
}

void PosixEnv::Publish(std::string_view dosPath) {
  const auto begun = drafts_.find(dosPath);
  if (begun == drafts_.end()) return;  // written in place
  const std::shared_ptr<Draft> draft = begun->second;
  drafts_.erase(begun);
  if (draft->streamOpen) {
    Discard(*draft);
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  draft->Describe() + " is still open on a stream");
  }
  const DirectoryRef directory = DirectoryOf(*draft);
  const int closing = close(draft->fd) == 0 ? 0 : errno;
  draft->fd = -1;
  if (!directory) {
    throw Failure(FailureNumber::kPathNotFound,
                  "the directory of " + draft->Describe() + " has moved");
  }
  const int fd = directory->fd();
  int error = closing;
  if (error == 0 && renameat(fd, draft->draftName.c_str(), fd,
                             draft->finalName.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlinkat(fd, draft->draftName.c_str(), 0);
    throw HostFailure(
        error,
        closing != 0 ? HostOperation::kClose : HostOperation::kOpenForWriting,
        draft->Describe());
  }
  lookup_.Changed(*directory);
}

void PosixEnv::Delete(std::string_view dosPath) {
  const std::string name(dosPath);
  const auto begun = drafts_.find(name);
  if (begun != drafts_.end()) {
    Discard(*begun->second);
    drafts_.erase(begun);
  }
  const FoundEntry found =
      lookup_.Find(ParseDosPath(dosPath), name, FinalLink::kKeep);
  const int directory = found.directory->fd();
  // A version left by a run that was stopped short goes with the page.
  unlinkat(directory, DraftNameOf(found.name).c_str(), 0);
  if (!found.exists) throw NotFound(name, found);
  if (found.IsDirectory()) throw DirectoryInTheWay(Describe(name, found));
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
  lookup_.Removed(*found.directory);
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
  return std::make_unique<PosixReadableFile>(fd, status, openFiles_, "", path);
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
