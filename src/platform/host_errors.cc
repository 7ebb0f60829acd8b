#include "platform/host_errors.h"

#include <cerrno>
#include <cstring>

namespace boardbook {
namespace {

const char* Verb(HostOperation operation) {
  switch (operation) {
    case HostOperation::kOpenForReading:
      return "cannot open";
    case HostOperation::kOpenForWriting:
      return "cannot create";
    case HostOperation::kRead:
      return "cannot read";
    case HostOperation::kWrite:
      return "cannot write";
    case HostOperation::kClose:
      return "cannot close";
    case HostOperation::kDelete:
      return "cannot delete";
    case HostOperation::kLock:
      return "cannot lock";
  }
  return "cannot use";
}

bool IsOpening(HostOperation operation) {
  return operation == HostOperation::kOpenForReading ||
         operation == HostOperation::kOpenForWriting;
}

}  // namespace

FailureNumber FailureForHostError(int error, HostOperation operation) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FailureNumber::kDiskFull;
    case EMFILE:
    case ENFILE:
      return FailureNumber::kCannotCreate;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return FailureNumber::kAccessDenied;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return FailureNumber::kSharingViolation;
    case ENAMETOOLONG:
    case EILSEQ:
      return FailureNumber::kBadFileName;
    case ENOTDIR:
    case ELOOP:
      return FailureNumber::kPathNotFound;
    case ENOENT:
      // The lookup has found every directory, so a missing entry is the
      // file itself; a directory that vanished meanwhile is rare.
      return operation == HostOperation::kOpenForWriting
                 ? FailureNumber::kPathNotFound
                 : FailureNumber::kFileNotFound;
    default:
      return IsOpening(operation) || operation == HostOperation::kDelete
                 ? FailureNumber::kFileNotFound
                 : FailureNumber::kAccessDenied;
  }
}

Failure HostFailure(int error, HostOperation operation,
                    const std::string& path) {
  return Failure(FailureForHostError(error, operation),
                 std::string(Verb(operation)) + " " + path + ": " +
                     std::strerror(error));
}

}  // namespace boardbook
