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
};

// The failure number for `error` (an errno value) raised by `operation`.
FailureNumber FailureForHostError(int error, HostOperation operation);

// A Failure for `error`, naming what was done to which file.
Failure HostFailure(int error, HostOperation operation,
                    const std::string& path);

}  // namespace boardbook
