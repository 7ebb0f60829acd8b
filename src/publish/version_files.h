// What every new version of a run shares: where pages lie, the files of
// their versions beside them, the buffer that compares and copies pages,
// and the background flush.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/file_identity.h"
#include "platform/path_lookup.h"
#include "publish/background_flush.h"
#include "publish/unfinished_run_mark.h"

namespace boardbook {

// The user and group a process writes pages as.
struct RunningUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Where a page lies, as the store found it when its version was begun.
struct PageLocation {
  std::string dosPath;      // the mailbox's path of the page
  std::string hostPath;     // where the host found it, for reports
  std::string pageName;     // its name in its directory, as spelled there
  bool throughLink = false;  // the page's name is a symbolic link's target
  FileIdentity directory;   // the directory that holds it
  std::weak_ptr<const HostDirectory> directoryRef;  // while it is kept open

  // The page as reports name it.
  std::string Describe() const;
};

// A page by its directory and its name with letters folded: the lookup
// finds a page in any letter case.
using PageKey = std::tuple<dev_t, ino_t, std::string>;
PageKey KeyOf(const PageLocation& page);

class VersionFiles {
 public:
  // The buffer that holds a page's bytes while they are compared or copied:
  // 64 KiB, an eighth of the text writer's buffer, so that a flush of the
  // writer takes eight reads of the page.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // After this many versions more are complete, or this many bytes more are
  // written into versions, the disk is asked to write them out in the
  // background (see BackgroundFlush), so that the flush that the commit
  // waits for finds little left.
  static constexpr std::size_t kFlushAhead = 512;
  static constexpr std::size_t kFlushAheadBytes = 16 * 1024 * 1024;

  // `lookup` must outlive the object. For a dry run the versions are
  // written into files without a name, which vanish when they are closed:
  // nothing of them shows in the tree, and none can take a page's place.
  VersionFiles(PathLookup& lookup, bool dryRun);
  VersionFiles(const VersionFiles&) = delete;
  VersionFiles& operator=(const VersionFiles&) = delete;

  PathLookup& lookup() { return lookup_; }
  bool dryRun() const { return dryRun_; }
  char* buffer() { return buffer_.get(); }
  mode_t umask() const { return umask_; }

  // The mailbox's lock is held, on the descriptor `mailboxDirectoryFd`,
  // which must stay open until Unlocked: only then is a file of a version's
  // name taken for a killed run's leftover, and the run's mark kept.
  void Locked(int mailboxDirectoryFd);
  void Unlocked();
  // The run's mark, while the lock is held; nullptr otherwise.
  UnfinishedRunMark* mark() { return mark_ ? &*mark_ : nullptr; }

  // The directory that holds `page`: the one kept open, or the one the
  // lookup finds again under its rule for links, which must be the same
  // directory; nullptr when it is not.
  DirectoryRef DirectoryOf(const PageLocation& page);

  // Creates the empty file of a new version of `page` in `directory`, the
  // page's, with the permission bits `mode`: under the page's version name,
  // or under one with a random part when something else holds it. Sets the
  // run's mark first. Returns its descriptor and name (empty for a dry
  // run's). Throws Failure when it cannot be created.
  std::pair<int, std::string> CreateVersion(const HostDirectory& directory,
                                            const PageLocation& page,
                                            mode_t mode);

  // Removes `name` from `directory` when it is still the file `file`;
  // never fails.
  void RemoveIfSame(const HostDirectory& directory, const std::string& name,
                    FileIdentity file);

  // Removes from `directory` every regular file that holds a version of the
  // page `pageName`; never fails.
  void RemoveVersionsOf(const HostDirectory& directory,
                        const std::string& pageName,
                        const std::string& dosPath);

  // Notes `bytes` more written into the versions in `directory`, or one
  // more version complete there, for the background flush.
  void Written(std::size_t bytes, const HostDirectory& directory);
  void Completed(const HostDirectory& directory);

  // Waits for the background flush under way, if any.
  void WaitForFlushAhead() { flushAhead_.Wait(); }

 private:
  void FlushAhead(const HostDirectory& directory);

  PathLookup& lookup_;
  const bool dryRun_;
  const mode_t umask_;
  const std::unique_ptr<char[]> buffer_;
  std::optional<UnfinishedRunMark> mark_;
  std::size_t completedSinceFlush_ = 0;
  std::size_t bytesSinceFlush_ = 0;
  BackgroundFlush flushAhead_;
};

}  // namespace boardbook
