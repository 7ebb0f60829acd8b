// Failure numbers and the one exception type that carries them.
//
// Every failing file or text operation of a run throws `Failure`. The board
// step catches it and shows the number in the board's progress line; anywhere
// else it ends the run (see run/run_driver.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace boardbook {

// The failure numbers of the mailbox's own error table.
enum class FailureNumber : std::int16_t {
  kInvalidArgument = 5,    // a text operation given an argument it cannot take
  kFileNotFound = 53,      // a file to be read does not exist; other refusals
  kFileAlreadyOpen = 55,   // opened for writing while open on another stream
  kDiskFull = 61,          // the disk is full
  kInputPastEnd = 62,      // a line read when the file is at its end
  kBadFileName = 64,       // a path that is not usable as a file name
  kCannotCreate = 67,      // directory full, too many open files
  kSharingViolation = 70,  // held by another program under a lock
  kAccessDenied = 75,      // access to a file or path refused otherwise
  kPathNotFound = 76,      // a directory of the path does not exist
};

// Every failure number, in the order of their numbers.
inline constexpr FailureNumber kFailureNumbers[] = {
    FailureNumber::kInvalidArgument, FailureNumber::kFileNotFound,
    FailureNumber::kFileAlreadyOpen, FailureNumber::kDiskFull,
    FailureNumber::kInputPastEnd,    FailureNumber::kBadFileName,
    FailureNumber::kCannotCreate,    FailureNumber::kSharingViolation,
    FailureNumber::kAccessDenied,    FailureNumber::kPathNotFound,
};

// A failure of a file or text operation. `number()` tells its kind; `what()`
// names the operation or file, for the failure report on standard error.
class Failure : public std::runtime_error {
 public:
  Failure(FailureNumber number, const std::string& context);
  // A refusal by the host's access checks: `context`, ": " and `reason`,
  // the host's own words ("Permission denied"), which depend on whose
  // rights the run has.
  Failure(FailureNumber number, const std::string& context,
          const std::string& reason);

  FailureNumber number() const { return number_; }
  int code() const { return static_cast<int>(number_); }
  // Where the host's reason of a refusal of access begins in what(); none
  // for every other failure.
  std::optional<std::size_t> accessReasonStart() const {
    return accessReasonStart_;
  }

 private:
  FailureNumber number_;
  std::optional<std::size_t> accessReasonStart_;
};

// A short English description of a failure number, for reports.
const char* DescribeFailure(FailureNumber number);

}  // namespace boardbook
