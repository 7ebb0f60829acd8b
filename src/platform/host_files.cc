#include "platform/host_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/host_errors.h"
#include "terminal/signals.h"
#include "text/failure.h"

namespace boardbook {
namespace {

// An open descriptor, counted in the open files while it lives.
class OpenDescriptor {
 public:
  // `dosPath` and `hostPath` name the file in reports (see DescribeFile).
  OpenDescriptor(int fd, const struct stat& status, OpenFiles& openFiles,
                 std::string dosPath, std::string hostPath)
      : fd_(fd),
        identity_(IdentityOf(status)),
        openFiles_(openFiles),
        dosPath_(std::move(dosPath)),
        hostPath_(std::move(hostPath)) {
    openFiles_.Add(identity_);
  }
  ~OpenDescriptor() {
    // After an explicit Release there is nothing left to close. A close that fails here goes
    // unreported, so a writer that must know calls Close first.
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
    // Marks the descriptor as gone even when close failed; the number may already belong to
    // another file, so close is not tried again.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
  FileIdentity identity_;
  OpenFiles& openFiles_;
  std::string dosPath_;
  std::string hostPath_;
};

// Length is the size seen when the file was opened, not a promise of how many bytes Read will
// give.
class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, const struct stat& status, OpenFiles& openFiles,
                    std::string dosPath, std::string hostPath)
      : descriptor_(fd, status, openFiles, std::move(dosPath),
                    std::move(hostPath)),
        length_(static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))),
        regular_(S_ISREG(status.st_mode)) {}

  // A regular file that gives fewer bytes than asked for is at its end at
  // that moment, so the read that would only confirm it is left out: one
  // system call less for every message list.
  std::size_t Read(char* buffer, std::size_t capacity) override {
    if (atEnd_) return 0;
    for (;;) {
      const ssize_t count = read(descriptor_.fd(), buffer, capacity);
      if (count >= 0) {
        // With a capacity of 4096, a regular file of 1000 bytes is at its end after one read,
        // while one of exactly 4096 needs a second read that returns 0. A pipe may give less than
        // asked for at any time, so only its 0 means the end.
        atEnd_ = regular_ && static_cast<std::size_t>(count) < capacity;
        return static_cast<std::size_t>(count);
      }
      if (!RetryAfter(errno)) {
        // Saved first because path() may call getcwd, which can overwrite errno.
        const int error = errno;
        throw HostFailure(error, HostOperation::kRead, descriptor_.path());
      }
    }
  }

  std::uint64_t Length() const override { return length_; }
  bool IsRegular() const override { return regular_; }
  std::string name() const override { return descriptor_.path(); }

 private:
  OpenDescriptor descriptor_;
  std::uint64_t length_;
  bool regular_;
  bool atEnd_ = false;
};

}  // namespace

void OpenFiles::Remove(FileIdentity identity) {
  const auto slot = counts_.find(identity);
  // The entry is erased at zero because Contains asks only whether one exists; a file open twice
  // stays listed until its second Remove. An unknown identity is ignored.
  if (slot != counts_.end() && --slot->second == 0) counts_.erase(slot);
}

// The returned object takes over fd and closes it when destroyed.
std::unique_ptr<ReadableFile> MakeReadableFile(int fd,
                                               const struct stat& status,
                                               OpenFiles& openFiles,
                                               std::string dosPath,
                                               std::string hostPath) {
  return std::make_unique<PosixReadableFile>(
      fd, status, openFiles, std::move(dosPath), std::move(hostPath));
}

int WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t count = write(fd, data, length);
    if (count < 0 && RetryAfter(errno)) continue;
    // A write that takes nothing is reported as ENOSPC, as trying again could loop forever. On an
    // error, earlier rounds may already have written part of the data.
    if (count <= 0) return count < 0 ? errno : ENOSPC;
    data += count;
    length -= static_cast<std::size_t>(count);
  }
  return 0;
}

void MakeBlocking(int fd) {
  // The flags are read first so that only O_NONBLOCK changes; if they cannot be read, the
  // descriptor is left as it is.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace boardbook
