/*
 * Turns an errno value and the operation that raised it into a failure number and a readable
 * report. HostFailure joins the steps: FailureForHostError picks the number, Verb starts the text,
 * and HostError adds the system's words. The error travels as a parameter and errno is not read
 * again for it, so callers save it before any call that may change it. TextActingAs later works on
 * the finished Failure.
 */
#include "platform/host_errors.h"

#include <unistd.h>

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
    case HostOperation::kPublish:
      return "cannot publish";
    case HostOperation::kFlush:
      return "cannot flush";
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
      // Errors without a case of their own depend on the operation: EIO is a missing file when
      // opening or deleting, but a refused access when reading or writing.
      return IsOpening(operation) || operation == HostOperation::kDelete
                 ? FailureNumber::kFileNotFound
                 : FailureNumber::kAccessDenied;
  }
}

Failure HostError(FailureNumber number, const std::string& context,
                  int error) {
  // The reason is passed apart from the context here, so that the failure can tell TextActingAs
  // where to insert the account.
  if (error == EACCES || error == EPERM) {
    return Failure(number, context, std::strerror(error));
  }
  return Failure(number, context + ": " + std::strerror(error));
}

Failure HostFailure(int error, HostOperation operation,
                    const std::string& file) {
  return HostError(FailureForHostError(error, operation),
                   std::string(Verb(operation)) + " " + file, error);
}

std::string TextActingAs(const Failure& failure, std::string_view account) {
  std::string text = failure.what();
  const std::optional<std::size_t> reason = failure.accessReasonStart();
  // Without a recorded reason start, or with one beyond the text, there is no valid place to
  // insert.
  if (account.empty() || !reason || *reason > text.size()) return text;
  return text.insert(*reason, "as " + std::string(account) + ": ");
}

std::string AbsoluteHostPath(const std::string& hostPath) {
  if (hostPath.starts_with("/")) return hostPath;
  std::string directory;
  // The buffer doubles until the directory fits: a path of 300 bytes fails with ERANGE at 256 and
  // fits at 512.
  for (std::size_t size = 256;; size *= 2) {
    directory.resize(size);
    if (getcwd(directory.data(), size) != nullptr) break;
    if (errno != ERANGE) return hostPath;  // the report keeps what it has
  }
  // Cuts the buffer back to the path; otherwise the unused zero bytes would stay between it and
  // the name.
  directory.resize(std::strlen(directory.c_str()));
  std::string_view relative = hostPath;
  if (relative == ".") return directory;
  if (relative.starts_with("./")) relative.remove_prefix(2);
  // The root already ends in a slash, so "a" there becomes "/a" and not "//a".
  if (directory.back() != '/') directory += '/';
  return directory + std::string(relative);
}

std::string DescribeFile(const std::string& dosPath,
                         const std::string& hostPath) {
  if (dosPath.empty()) return hostPath;
  return dosPath + " (" + AbsoluteHostPath(hostPath) + ")";
}

}  // namespace boardbook
