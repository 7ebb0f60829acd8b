/*
 * Gives a failure its number and message text, and turns a number into words for reports.
 */
#include "text/failure.h"

namespace boardbook {

Failure::Failure(FailureNumber number, const std::string& context)
    : std::runtime_error(context), number_(number) {}

// The 2 counts the bytes of ": ", so separator and offset must change together: context "a.txt" (5
// bytes) puts the reason at offset 7 of what().
Failure::Failure(FailureNumber number, const std::string& context,
                 const std::string& reason)
    : std::runtime_error(context + ": " + reason),
      number_(number),
      accessReasonStart_(context.size() + 2) {}

const char* DescribeFailure(FailureNumber number) {
  switch (number) {
    case FailureNumber::kInvalidArgument:
      return "invalid text or line";
    case FailureNumber::kFileNotFound:
      return "file not found";
    case FailureNumber::kFileAlreadyOpen:
      return "file already open";
    case FailureNumber::kDiskFull:
      return "disk full";
    case FailureNumber::kInputPastEnd:
      return "input past end";
    case FailureNumber::kBadFileName:
      return "bad file name";
    case FailureNumber::kCannotCreate:
      return "cannot create file";
    case FailureNumber::kSharingViolation:
      return "file locked by another program";
    case FailureNumber::kAccessDenied:
      return "access denied";
    case FailureNumber::kPathNotFound:
      return "path not found";
  }
  // Reached only by a value that names no enumerator, such as a cast integer; without a default
  // case, compilers can warn when a new enumerator lacks its text.
  return "unknown failure";
}

}  // namespace boardbook
