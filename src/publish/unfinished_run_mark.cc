/*
 * Marks an unfinished run by a file in the directory, which the constructor looks for before Set
 * can create it.
 */
#include "publish/unfinished_run_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boardbook {
namespace {

constexpr char kMarkName[] = ".boardbook2html-unfinished";

}  // namespace

UnfinishedRunMark::UnfinishedRunMark(int directoryFd)
    : directoryFd_(directoryFd) {
  struct stat status;
  leftByEarlierRun_ =
      fstatat(directoryFd_, kMarkName, &status, AT_SYMLINK_NOFOLLOW) == 0;
  present_ = leftByEarlierRun_;
}

void UnfinishedRunMark::Set() {
  if (present_) return;
  const int fd = openat(directoryFd_, kMarkName,
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  // A failed creation leaves present_ false, so the next Set tries again.
  if (fd < 0) return;
  close(fd);
  present_ = true;
}

void UnfinishedRunMark::Clear() {
  if (!present_) return;
  // When the removal fails, present_ stays true and Clear can be repeated.
  if (unlinkat(directoryFd_, kMarkName, 0) == 0) present_ = false;
}

}  // namespace boardbook
