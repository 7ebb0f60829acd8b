/*
 * Refuses, while switched on, directories that someone besides root may change. Check gets the
 * writers from WritersOfDirectory and either returns or throws a report ending in the stored
 * remedy.
 */
#include "platform/root_guard.h"

#include "platform/host_errors.h"
#include "platform/write_trust.h"
#include "text/failure.h"

namespace boardbook {

void RootGuard::Guard(std::string remedy) {
  on_ = true;
  remedy_ = std::move(remedy);
}

bool RootGuard::Check(int fd, const struct stat& status, Use use,
                      const std::string& hostPath,
                      const std::string& dosPath) const {
  if (!on_) return false;
  const OtherWriters writers = WritersOfDirectory(fd, status, hostPath);
  if (writers.OnlyRoot()) return true;
  // A root-owned directory of mode 1777 passes here for kPassage but is refused for kFiles. The
  // result is false, as it is not fit for every use.
  if (use == Use::kPassage && status.st_uid == 0 &&
      (status.st_mode & S_ISVTX) != 0) {
    return false;
  }
  const std::string directory = AbsoluteHostPath(hostPath);
  const std::string whose =
      writers.owner
          ? "belongs to uid " + std::to_string(*writers.owner)
          : "belongs to root, but " + WhoMayWrite(writers) + " may write it";
  throw Failure(FailureNumber::kAccessDenied,
                dosPath + ": the directory " + directory + " " + whose +
                    ", and root's rights are not used there: " + remedy_);
}

}  // namespace boardbook
