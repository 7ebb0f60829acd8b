/*
 * Creates, finds and removes the files that hold pages' new versions, and paces the background
 * flush of what is written into them. Between Locked and Unlocked a mark object exists; only in
 * that span does CreateVersion set the mark and take a regular file under the version's name for a
 * leftover. A dry run goes through the same calls but gets files without a name, sets no mark and
 * starts no flush.
 */
#include "publish/version_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "platform/host_files.h"
#include "publish/version_names.h"
#include "text/failure.h"

namespace boardbook {
namespace {

// The entry itself is judged, not what it points to: a symbolic link to a regular file gives
// false, and so does a missing name.
bool IsRegularEntry(const HostDirectory& directory, const std::string& name) {
  struct stat status;
  return fstatat(directory.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         S_ISREG(status.st_mode);
}

}  // namespace

std::string PageLocation::Describe() const {
  return DescribeFile(dosPath, hostPath);
}

PageKey KeyOf(const PageLocation& page) {
  return {page.directory.first, page.directory.second, FoldName(page.pageName)};
}

VersionFiles::VersionFiles(PathLookup& lookup, bool dryRun)
    : lookup_(lookup),
      dryRun_(dryRun),
      umask_(CurrentUmask()),
      buffer_(std::make_unique<char[]>(kBufferSize)) {}

void VersionFiles::Locked(int mailboxDirectoryFd) {
  mark_.emplace(mailboxDirectoryFd);
}

// Drops only the object. A mark file that Clear has not removed stays in the directory for the
// next run to find.
void VersionFiles::Unlocked() { mark_.reset(); }

DirectoryRef VersionFiles::DirectoryOf(const PageLocation& page) {
  if (DirectoryRef kept = page.directoryRef.lock()) return kept;
  try {
    const DosPath path = ParseDosPath(page.dosPath);
    DirectoryRef found =
        page.throughLink
            ? lookup_.Find(path, page.dosPath, FinalLink::kFollow).directory
            : lookup_.FindDirectory(path, page.dosPath);
    // The path may lead elsewhere by now; without this test a version could be created or removed
    // in a directory that is not the page's.
    if (found->identity() == page.directory) return found;
  } catch (const Failure&) {
  }
  // Reached after a failed lookup as well as after a mismatch, so callers must handle nullptr in
  // both cases.
  return nullptr;
}

std::pair<int, std::string> VersionFiles::CreateVersion(
    const HostDirectory& directory, const PageLocation& page, mode_t mode) {
  if (dryRun_) {
    // On the page's file system, so that the matched start is copied as
    // for a real version; in memory where it takes no file without a name.
    int fd = openat(directory.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) fd = memfd_create("boardbook2html-dry-run", MFD_CLOEXEC);
    if (fd < 0) {
      // Saved first, because building the description may change errno.
      const int error = errno;
      throw HostFailure(error, HostOperation::kOpenForWriting, page.Describe());
    }
    return {fd, ""};
  }
  // The mark comes before the file: a kill between the two costs the next run a needless search,
  // while the other order could leave a file that no run looks for.
  if (mark_) mark_->Set();
  const int flags = O_RDWR;
  std::string name = VersionNameOf(page.pageName);
  int fd = lookup_.CreateFile(directory, name, flags, mode);
  // A directory or link under this name, or a file met without the lock, is left alone, and the
  // random names below are tried instead.
  if (fd < 0 && errno == EEXIST && mark_ && IsRegularEntry(directory, name)) {
    // Left by a run that was killed.
    lookup_.Remove(directory, name);
    fd = lookup_.CreateFile(directory, name, flags, mode);
  }
  // Runs only while the name is taken, for at most 16 random names; another error, such as a full
  // disk, goes straight to the throw.
  for (int tries = 0; fd < 0 && errno == EEXIST && tries < 16; ++tries) {
    name = RandomVersionNameOf(page.pageName);
    fd = lookup_.CreateFile(directory, name, flags, mode);
  }
  if (fd < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, page.Describe());
  }
  return {fd, std::move(name)};
}

void VersionFiles::RemoveIfSame(const HostDirectory& directory,
                                const std::string& name, FileIdentity file) {
  struct stat named;
  if (fstatat(directory.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdentityOf(named) == file) {
    lookup_.Remove(directory, name);
  }
}

void VersionFiles::RemoveVersionsOf(const HostDirectory& directory,
                                    const std::string& pageName,
                                    const std::string& dosPath) {
  // Collected first and removed afterwards, so that the listing is not changed while it is walked.
  std::vector<std::string> leftovers;
  try {
    for (const std::string& name : lookup_.Names(directory, dosPath)) {
      if (IsVersionNameOf(name, pageName)) leftovers.push_back(name);
    }
  } catch (const Failure&) {
    return;  // a directory that cannot be listed keeps what it holds
  }
  for (const std::string& name : leftovers) {
    if (IsRegularEntry(directory, name)) lookup_.Remove(directory, name);
  }
}

void VersionFiles::Written(std::size_t bytes, const HostDirectory& directory) {
  if (dryRun_) return;  // nothing of it is to reach the disk
  // With writes of 512 KiB each, the 32nd reaches 16 MiB and starts a flush.
  bytesSinceFlush_ += bytes;
  if (bytesSinceFlush_ >= kFlushAheadBytes) FlushAhead(directory);
}

void VersionFiles::Completed(const HostDirectory& directory) {
  if (dryRun_) return;
  if (++completedSinceFlush_ >= kFlushAhead) FlushAhead(directory);
}

void VersionFiles::FlushAhead(const HostDirectory& directory) {
  // Both counts start anew whichever limit was reached, even when the directory cannot be opened
  // and this flush is skipped.
  completedSinceFlush_ = 0;
  bytesSinceFlush_ = 0;
  const int fd = lookup_.OpenAt(directory, ".", O_RDONLY | O_DIRECTORY);
  if (fd >= 0) flushAhead_.Start(fd);
}

}  // namespace boardbook
