// Translation of the host's error codes into failure numbers.
#pragma once

#include <string>
#include <string_view>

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

// A Failure of `number` whose text is `context`, ": " and the host's words
// for `error`. A refusal of the host's access checks (EACCES, EPERM) is one
// of access: its report says whose access it was (see TextActingAs).
Failure HostError(FailureNumber number, const std::string& context,
                  int error);

// A Failure for `error`, naming what was done to which file: `file` as
// DescribeFile gives it, or a host path.
Failure HostFailure(int error, HostOperation operation,
                    const std::string& file);

// The text of `failure` for a run that acts as `account`: a refusal of
// access names the account before the host's reason, "cannot open
// BOARDS\ALL\list.bcm (...): as mailbox: Permission denied"; any other
// failure, or no account, keeps its text.
std::string TextActingAs(const Failure& failure, std::string_view account);

// `hostPath` as an absolute path: a relative one is taken from the current
// directory, without its leading "./".
std::string AbsoluteHostPath(const std::string& hostPath);

// How reports name a file of the mailbox: the mailbox's own path and where
// the host found it, "BOARDS\ALL\list.bcm (/srv/box/boards/all/list.bcm)".
std::string DescribeFile(const std::string& dosPath,
                         const std::string& hostPath);

}  // namespace boardbook
