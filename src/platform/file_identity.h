// Which file of the host an open file or a directory entry is.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <utility>

namespace boardbook {

// A file's device and inode: two entries or descriptors with the same
// identity are the same file.
using FileIdentity = std::pair<dev_t, ino_t>;

inline FileIdentity IdentityOf(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

}  // namespace boardbook
