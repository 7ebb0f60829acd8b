// A file of the host replaced whole, the lock-file way: its new content is
// written to a new file beside it, which is renamed over it when complete,
// so that a reader sees the old content or the new one, never a part.
#pragma once

#include <string>
#include <string_view>

namespace boardbook {

class ReplacedFile {
 public:
  // Begins the new content of the host file `hostPath` (taken as it is
  // spelled, relative to the current directory or absolute): a new file
  // "<hostPath>.<6 characters>" beside it, whose name ends otherwise than
  // the file's, with the permission bits 0644 less the umask. Throws
  // Failure when it cannot be made.
  explicit ReplacedFile(std::string hostPath);
  // Removes the new file, unless Commit put it in place.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Writes all of `bytes` after what was written before. Throws Failure.
  void Write(std::string_view bytes);

  // Closes the new file and renames it over the file. Throws Failure; the
  // file keeps its old content then.
  void Commit();

 private:
  std::string hostPath_;
  std::string newPath_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace boardbook
