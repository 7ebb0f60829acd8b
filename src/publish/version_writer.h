// The writer of one page's new version, which compares before it writes.
//
// The bytes written are compared with the page as it is, in step and
// through the shared buffer, and the version's file is created only at the
// first byte that differs, with the matched start copied from the page. A
// version that ends equal to the page leaves it untouched: same inode, time
// stamps, owner and mode, nothing created, flushed or renamed. A page that
// does not exist yet gets its version's file at once.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_identity.h"
#include "platform/path_lookup.h"
#include "publish/page_version.h"
#include "publish/version_files.h"

namespace boardbook {

// A complete version, its file closed, ready to take its page's place.
struct ReadyVersion {
  std::string name;       // in the page's directory
  FileIdentity identity;  // of its file
  std::uint64_t length;   // in bytes
  bool replacesPage;      // false for a page that is not there yet
};

class VersionWriter {
 public:
  // Begins the version of the page `found` (a regular file, or missing) for
  // `page`, written as `user`. `files` must outlive the writer. Throws
  // Failure when the version's file is needed at once and cannot be made.
  VersionWriter(VersionFiles& files, const FoundEntry& found,
                PageLocation page, const RunningUser& user);
  // Removes the version's file, unless Finish handed it over.
  ~VersionWriter();
  VersionWriter(const VersionWriter&) = delete;
  VersionWriter& operator=(const VersionWriter&) = delete;

  const PageLocation& page() const { return page_; }

  // Places the next write (see StreamStart).
  void MoveTo(StreamStart start);

  // Writes `length` bytes at the position, over what the version holds and
  // beyond. Throws Failure when they cannot be written (61 when the disk is
  // full).
  void Write(const char* data, std::size_t length);

  // Completes the version: nothing when it equals the page, which is left
  // alone; otherwise its file, closed, which the writer hands over. Throws
  // Failure when it cannot be completed; its file is removed then.
  std::optional<ReadyVersion> Finish();

  // Closes both files and removes the version's file, unless Finish handed
  // it over; never fails.
  void Discard();

 private:
  bool comparing() const { return versionFd_ < 0; }
  // How many of the `length` bytes at `data` match the page at the
  // position.
  std::size_t Match(const char* data, std::size_t length);
  // Creates the version's file in `directory`, with the page's owner and
  // permission bits when there is a page.
  void CreateFile(const HostDirectory& directory);
  // Creates the version's file with the matched start of the page.
  void Diverge();
  // Copies the first `length_` bytes of the page into the version's file.
  void CopyMatchedStart();

  VersionFiles& files_;
  PageLocation page_;
  RunningUser user_;
  bool pageExists_;
  struct stat pageStatus_ {};
  // The page, read for comparing until the version's file is created.
  int pageFd_ = -1;
  std::uint64_t pageLength_ = 0;
  // The version's file, once created.
  int versionFd_ = -1;
  std::string versionName_;
  // What the version holds: its length, and where the next write goes.
  std::uint64_t length_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace boardbook
