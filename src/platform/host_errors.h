// Translation of the host's error codes into failure numbers.
#pragma once

#include <string>

#include "text/failure.h"

namespace boardbook {

enum class HostOperation {
  kOpenForReading,
  kOpenForWriting,
  kRead,
  kWrite,
  kClose,
  kDelete,
  kLock,
  kPublish,  // renaming a page's new version over it
  kFlush,
};

// The failure number for `error` (an errno value) raised by `operation`.
FailureNumber FailureForHostError(int error, HostOperation operation);

// A Failure for `error`, naming what was done to which file: `file` as
// DescribeFile gives it, or a host path.
Failure HostFailure(int error, HostOperation operation,
                    const std::string& file);

// `hostPath` as an absolute path: a relative one is taken from the current
// directory, without its leading "./".
std::string AbsoluteHostPath(const std::string& hostPath);

// How reports name a file of the mailbox: the mailbox's own path and where
// the host found it, "BOARDS\ALL\list.bcm (/srv/box/boards/all/list.bcm)".
std::string DescribeFile(const std::string& dosPath,
                         const std::string& hostPath);

}  // namespace boardbook
