/*
 * Carries the page's group, mode and, for root, owner over to its new version. It compares the
 * version's own status with the page's, changes ownership first and the mode last, and turns a
 * refused change into a Failure.
 */
#include "platform/version_ownership.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_errors.h"
#include "text/failure.h"

namespace boardbook {

void KeepOwnershipAndMode(int versionFd, const struct stat& page,
                          mode_t createdMode, uid_t runningUid,
                          const std::string& describedPage) {
  struct stat created;
  if (fstat(versionFd, &created) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, describedPage);
  }
  const bool root = runningUid == 0;
  const bool ownerDiffers = root && created.st_uid != page.st_uid;
  const bool groupDiffers = created.st_gid != page.st_gid;
  const std::string group = "gid " + std::to_string(page.st_gid);
  // An owner of -1 tells fchown to leave the owner alone. For a run as uid 1000, a version in gid
  // 1000 and a page of mode 0640 in gid 33, only the group changes, to 33, and the mode is set
  // afterwards.
  if ((ownerDiffers || groupDiffers) &&
      fchown(versionFd, ownerDiffers ? page.st_uid : static_cast<uid_t>(-1),
             page.st_gid) != 0) {
    const int error = errno;
    // Without root only the group change can have been refused, as ownerDiffers is false then.
    if (!root && error == EPERM) {
      throw Failure(
          FailureNumber::kAccessDenied,
          describedPage + " is in the group " + group + ", which uid " +
              std::to_string(runningUid) +
              " cannot give its new version, so the page is kept: add the "
              "account to that group, or give the page's directory that "
              "group and make it set-group-ID (chmod g+s), so that new files "
              "get the group");
    }
    throw Failure(FailureForHostError(error, HostOperation::kOpenForWriting),
                  "cannot give the new version of " + describedPage +
                      " the owner uid " + std::to_string(page.st_uid) +
                      " and the group " + group +
                      " of the page: " + std::strerror(error));
  }
  // After a change of owner or group, as that may clear the set-ID bits.
  const mode_t wanted = page.st_mode & 07777;
  if ((ownerDiffers || groupDiffers || wanted != createdMode) &&
      fchmod(versionFd, wanted) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, describedPage);
  }
}

}  // namespace boardbook
