// The files that the POSIX Env opens: readable files over the host's
// descriptors, and the bookkeeping of which files are open, so that a page
// is never written while it is open on another stream.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "platform/file_identity.h"
#include "text/env.h"

namespace boardbook {

// The files open now, by identity, each counted as often as it is open.
class OpenFiles {
 public:
  void Add(FileIdentity identity) { ++counts_[identity]; }
  void Remove(FileIdentity identity);
  bool Contains(FileIdentity identity) const { return counts_.count(identity); }

 private:
  std::map<FileIdentity, int> counts_;
};

// The readable file over `fd`, whose status is `status`; it counts itself in
// `openFiles` (which must outlive it) while it is open. `dosPath` and
// `hostPath` name it in reports (see DescribeFile).
std::unique_ptr<ReadableFile> MakeReadableFile(int fd,
                                               const struct stat& status,
                                               OpenFiles& openFiles,
                                               std::string dosPath,
                                               std::string hostPath);

// Writes all `length` bytes to `fd`; returns 0, or the host's error (ENOSPC
// when nothing more is taken, EINTR when a stop signal ended a write that
// waited).
int WriteAll(int fd, const char* data, std::size_t length);

// Clears O_NONBLOCK: a file is opened without blocking, so that a FIFO
// cannot stall the run, and then read and written blocking.
void MakeBlocking(int fd);

// The process's umask, which it keeps.
mode_t CurrentUmask();

}  // namespace boardbook
