/*
 * Builds a file's new content under a temporary name beside it and renames that over the file.
 * Calls go constructor, Write as often as needed, then Commit once, which gives up the descriptor.
 */
#include "platform/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/host_errors.h"
#include "platform/host_files.h"

namespace boardbook {

ReplacedFile::ReplacedFile(std::string hostPath)
    : hostPath_(std::move(hostPath)), newPath_(hostPath_ + ".XXXXXX") {
  // mkostemp replaces the X's inside newPath_ itself, so the later rename and unlink use the name
  // really made.
  fd_ = mkostemp(newPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting,
                      AbsoluteHostPath(hostPath_));
  }
  // mkostemp makes it 0600; readers of the file are other users.
  fchmod(fd_, 0644 & ~CurrentUmask());
}

ReplacedFile::~ReplacedFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(newPath_.c_str());
}

void ReplacedFile::Write(std::string_view bytes) {
  if (const int error = WriteAll(fd_, bytes.data(), bytes.size())) {
    throw HostFailure(error, HostOperation::kWrite,
                      AbsoluteHostPath(hostPath_));
  }
}

void ReplacedFile::Commit() {
  const int fd = fd_;
  // Cleared first, so that the destructor does not close the number again when the next step
  // throws.
  fd_ = -1;
  if (close(fd) != 0 || rename(newPath_.c_str(), hostPath_.c_str()) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kPublish,
                      AbsoluteHostPath(hostPath_));
  }
  committed_ = true;
}

}  // namespace boardbook
