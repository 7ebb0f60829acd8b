#include "publish/version_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host_errors.h"
#include "platform/host_files.h"
#include "platform/version_ownership.h"
#include "terminal/signals.h"
#include "text/end_mark.h"
#include "text/failure.h"

namespace boardbook {
namespace {

// Reads up to `length` bytes of `fd` at `offset`; returns how many, 0 at
// the end, or -1 with errno set.
ssize_t ReadAt(int fd, char* buffer, std::size_t length, std::uint64_t offset) {
  for (;;) {
    const ssize_t count = pread(fd, buffer, length, static_cast<off_t>(offset));
    if (count >= 0 || !RetryAfter(errno)) return count;
  }
}

}  // namespace

VersionWriter::VersionWriter(VersionFiles& files, const FoundEntry& found,
                             PageLocation page, const RunningUser& user)
    : files_(files),
      page_(std::move(page)),
      user_(user),
      pageExists_(found.exists) {
  if (pageExists_) {
    pageStatus_ = found.status;
    // A page that cannot be read is not compared: its version's file is
    // created at the first byte. Its length is the one the lookup saw; a
    // page that changes meanwhile differs where its bytes end.
    pageFd_ = files_.lookup().OpenAt(*found.directory, found.name, O_RDONLY);
    pageLength_ =
        static_cast<std::uint64_t>(std::max<off_t>(found.status.st_size, 0));
  } else {
    CreateFile(*found.directory);
  }
}

VersionWriter::~VersionWriter() { Discard(); }

void VersionWriter::MoveTo(StreamStart start) {
  if (start == StreamStart::kBeginning) {
    position_ = 0;
  } else {
    const std::uint64_t from =
        length_ > kEndMarkWindow ? length_ - kEndMarkWindow : 0;
    char tail[kEndMarkWindow];
    const int fd = comparing() ? pageFd_ : versionFd_;
    const ssize_t count =
        fd < 0 ? 0
               : ReadAt(fd, tail, static_cast<std::size_t>(length_ - from),
                        from);
    const std::size_t read = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::size_t offset = AppendOffsetInTail({tail, read});
    position_ = offset < read ? from + offset : length_;
  }
  if (!comparing()) lseek(versionFd_, static_cast<off_t>(position_), SEEK_SET);
}

std::size_t VersionWriter::Match(const char* data, std::size_t length) {
  char* const buffer = files_.buffer();
  std::size_t matched = 0;
  while (matched < length && pageFd_ >= 0) {
    const std::uint64_t at = position_ + matched;
    if (at >= pageLength_) break;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
        {length - matched, VersionFiles::kBufferSize, pageLength_ - at}));
    const ssize_t count = ReadAt(pageFd_, buffer, wanted, at);
    if (count <= 0) break;  // the page ends or cannot be read: it differs
    // memcmp compares a word at a time; the byte where the page differs is
    // sought only once there is one.
    const char* const from = data + matched;
    const std::size_t compared = static_cast<std::size_t>(count);
    const std::size_t same =
        std::memcmp(from, buffer, compared) == 0
            ? compared
            : static_cast<std::size_t>(
                  std::mismatch(from, from + compared, buffer).first - from);
    matched += same;
    if (same < compared) break;
  }
  return matched;
}

void VersionWriter::Write(const char* data, std::size_t length) {
  if (comparing()) {
    const std::size_t matched = Match(data, length);
    position_ += matched;
    length_ = std::max(length_, position_);
    if (matched == length) return;
    data += matched;
    length -= matched;
    Diverge();
  }
  if (const int error = WriteAll(versionFd_, data, length)) {
    throw HostFailure(error, HostOperation::kWrite, page_.Describe());
  }
  position_ += length;
  length_ = std::max(length_, position_);
  if (const DirectoryRef directory = page_.directoryRef.lock()) {
    files_.Written(length, *directory);
  }
}

void VersionWriter::CreateFile(const HostDirectory& directory) {
  const mode_t createdMode =
      (pageExists_ ? pageStatus_.st_mode & 0777 : 0666) & ~files_.umask();
  auto [fd, name] = files_.CreateVersion(directory, page_, createdMode);
  versionFd_ = fd;
  versionName_ = std::move(name);
  if (pageExists_) {
    KeepOwnershipAndMode(fd, pageStatus_, createdMode, user_.uid,
                         page_.Describe());
  }
}

void VersionWriter::Diverge() {
  const DirectoryRef directory = files_.DirectoryOf(page_);
  if (!directory) {
    throw Failure(FailureNumber::kPathNotFound,
                  "the directory of " + page_.Describe() + " has moved");
  }
  CreateFile(*directory);
  CopyMatchedStart();
  lseek(versionFd_, static_cast<off_t>(position_), SEEK_SET);
  close(pageFd_);
  pageFd_ = -1;
}

// Copied in the kernel where it can, a piece at a time, each handed to the
// disk as soon as it is copied, as newly written bytes are (see
// VersionFiles::kFlushAheadBytes): a 1,000,000-line page changed in its last
// line would otherwise leave its whole copy to the flush of the commit
// (bench "re-run, last line changed").
void VersionWriter::CopyMatchedStart() {
  char* const buffer = files_.buffer();
  std::uint64_t copied = 0;
  std::uint64_t handedToDisk = 0;
  while (copied < length_) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(
        length_ - copied, VersionFiles::kFlushAheadBytes));
    loff_t from = static_cast<loff_t>(copied);
    ssize_t count =
        copy_file_range(pageFd_, &from, versionFd_, nullptr, piece, 0);
    if (count < 0 && RetryAfter(errno)) continue;
    if (count < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
        errno != EOPNOTSUPP) {
      const int error = errno;
      throw HostFailure(error, HostOperation::kWrite, page_.Describe());
    }
    if (count <= 0) {
      // Through the buffer where the kernel cannot copy.
      count = ReadAt(pageFd_, buffer,
                     std::min<std::size_t>(piece, VersionFiles::kBufferSize),
                     copied);
      if (count <= 0) {
        const int error = count < 0 ? errno : EIO;
        throw HostFailure(error, HostOperation::kRead, page_.Describe());
      }
      if (const int error = WriteAll(versionFd_, buffer,
                                     static_cast<std::size_t>(count))) {
        throw HostFailure(error, HostOperation::kWrite, page_.Describe());
      }
    }
    copied += static_cast<std::uint64_t>(count);
    if (copied - handedToDisk >= VersionFiles::kFlushAheadBytes ||
        copied == length_) {
      sync_file_range(versionFd_, static_cast<off64_t>(handedToDisk),
                      static_cast<off64_t>(copied - handedToDisk),
                      SYNC_FILE_RANGE_WRITE);
      handedToDisk = copied;
    }
  }
}

std::optional<ReadyVersion> VersionWriter::Finish() {
  if (comparing()) {
    if (pageFd_ >= 0 && length_ == pageLength_) {
      Discard();
      return std::nullopt;  // unchanged: the page stays as it is
    }
    try {
      Diverge();
    } catch (const Failure&) {
      Discard();
      throw;
    }
  }
  struct stat status {};
  const int fd = std::exchange(versionFd_, -1);
  const bool known = fstat(fd, &status) == 0;
  if (close(fd) != 0 || !known) {
    const int error = errno;
    if (const DirectoryRef directory = files_.DirectoryOf(page_)) {
      files_.lookup().Remove(*directory, versionName_);
    }
    throw HostFailure(error, HostOperation::kClose, page_.Describe());
  }
  if (const DirectoryRef directory = page_.directoryRef.lock()) {
    files_.Completed(*directory);
  }
  return ReadyVersion{std::move(versionName_), IdentityOf(status), length_,
                      pageExists_};
}

void VersionWriter::Discard() {
  if (pageFd_ >= 0) close(pageFd_);
  pageFd_ = -1;
  if (versionFd_ < 0) return;
  struct stat open {};
  const bool known = fstat(versionFd_, &open) == 0;
  close(std::exchange(versionFd_, -1));
  // Removed only where it is still this version's own file.
  const DirectoryRef directory = files_.DirectoryOf(page_);
  if (directory && known) {
    files_.RemoveIfSame(*directory, versionName_, IdentityOf(open));
  }
}

}  // namespace boardbook
