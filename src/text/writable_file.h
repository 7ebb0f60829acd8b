// Where a writer's bytes go.
#pragma once

#include <cstddef>

namespace boardbook {

// A file open for writing, unbuffered: every Write reaches its file.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all `length` bytes or throws Failure (61 when the disk is full).
  virtual void Write(const char* data, std::size_t length) = 0;

  // Closes the file; throws Failure when the host reports an error. After a
  // call, successful or not, the file counts as closed. Destroying an open
  // file closes it and ignores any error.
  virtual void Close() = 0;
};

}  // namespace boardbook
