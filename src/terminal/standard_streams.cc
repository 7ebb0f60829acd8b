#include "terminal/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace boardbook {

bool OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is taken: `fd` itself, as every lower one is
    // open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

bool NeverWaits(int fd) {
  // The device numbers of /dev/null and /dev/zero on Linux.
  constexpr unsigned kMemoryDevices = 1;
  constexpr unsigned kNull = 3;
  constexpr unsigned kZero = 5;
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  if (S_ISREG(status.st_mode)) return true;
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == kMemoryDevices &&
         (minor(status.st_rdev) == kNull || minor(status.st_rdev) == kZero);
}

}  // namespace boardbook
