#include "platform/posix_env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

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

// An open descriptor of this Env, counted in its open files while it lives.
class OpenDescriptor {
 public:
  OpenDescriptor(int fd, const struct stat& status,
                 PosixEnv::OpenFiles& openFiles, std::string path)
      : fd_(fd),
        identity_(IdentityOf(status)),
        openFiles_(openFiles),
        path_(std::move(path)) {
    openFiles_.Add(identity_);
  }
  ~OpenDescriptor() {
    if (fd_ >= 0) Release();
  }
  OpenDescriptor(const OpenDescriptor&) = delete;
  OpenDescriptor& operator=(const OpenDescriptor&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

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
  std::string path_;
};

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, const struct stat& status,
                    PosixEnv::OpenFiles& openFiles, std::string path)
      : descriptor_(fd, status, openFiles, std::move(path)),
        length_(static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t count = read(descriptor_.fd(), buffer, capacity);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) {
        throw HostFailure(errno, HostOperation::kRead, descriptor_.path());
      }
    }
  }

  std::uint64_t Length() const override { return length_; }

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
        default:
          throw HostFailure(errno, HostOperation::kLock, descriptor_.path());
      }
    }
  }

 private:
  OpenDescriptor descriptor_;
  std::uint64_t length_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, const struct stat& status,
                    PosixEnv::OpenFiles& openFiles, std::string path)
      : descriptor_(fd, status, openFiles, std::move(path)) {}

  void Write(const char* data, std::size_t length) override {
    while (length > 0) {
      const ssize_t count = write(descriptor_.fd(), data, length);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        const int error = count < 0 ? errno : ENOSPC;
        throw HostFailure(error, HostOperation::kWrite, descriptor_.path());
      }
      data += count;
      length -= static_cast<std::size_t>(count);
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

Failure DirectoryInTheWay(const std::string& dosPath) {
  return Failure(FailureNumber::kAccessDenied,
                 "is a directory: " + dosPath);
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

}  // namespace

void PosixEnv::OpenFiles::Remove(Identity identity) {
  const auto slot = counts_.find(identity);
  if (slot != counts_.end() && --slot->second == 0) counts_.erase(slot);
}

std::unique_ptr<ReadableFile> PosixEnv::OpenForReading(
    std::string_view dosPath) {
  const std::string name(dosPath);
  const FoundEntry found =
      lookup_.Find(ParseDosPath(dosPath), name, FinalLink::kFollow);
  if (!found.exists) {
    throw Failure(FailureNumber::kFileNotFound, "file not found: " + name);
  }
  if (found.IsDirectory()) throw DirectoryInTheWay(name);

  const int fd =
      lookup_.OpenAt(*found.directory, found.name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) throw HostFailure(errno, HostOperation::kOpenForReading, name);
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    throw DirectoryInTheWay(name);
  }
  MakeBlocking(fd);
  return std::make_unique<PosixReadableFile>(fd, status, openFiles_, name);
}

std::unique_ptr<WritableFile> PosixEnv::OpenForWriting(std::string_view dosPath,
                                                       WriteMode mode) {
  const std::string name(dosPath);
  const FoundEntry found =
      lookup_.Find(ParseDosPath(dosPath), name, FinalLink::kFollow);
  if (found.IsDirectory()) throw DirectoryInTheWay(name);
  if (found.exists && openFiles_.Contains(IdentityOf(found.status))) {
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  "already open on another stream: " + name);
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
  if (fd < 0) throw HostFailure(errno, HostOperation::kOpenForWriting, name);
  if (!found.exists) lookup_.Changed(directory);

  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    throw DirectoryInTheWay(name);
  }
  MakeBlocking(fd);
  if (mode == WriteMode::kAppend) SeekToAppendPosition(fd, status);
  return std::make_unique<PosixWritableFile>(fd, status, openFiles_, name);
}

void PosixEnv::Delete(std::string_view dosPath) {
  const std::string name(dosPath);
  const FoundEntry found =
      lookup_.Find(ParseDosPath(dosPath), name, FinalLink::kKeep);
  if (!found.exists) {
    throw Failure(FailureNumber::kFileNotFound, "file not found: " + name);
  }
  if (found.IsDirectory()) throw DirectoryInTheWay(name);
  if (unlinkat(found.directory->fd(), found.name.c_str(), 0) != 0) {
    throw HostFailure(errno, HostOperation::kDelete, name);
  }
  lookup_.Changed(*found.directory);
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
      throw Failure(FailureNumber::kFileNotFound,
                    "cannot open " + path +
                        ": its symbolic link leads nowhere");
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
  return std::make_unique<PosixReadableFile>(fd, status, openFiles_, path);
}

}  // namespace boardbook
