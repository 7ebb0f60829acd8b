// The owner, group and permission bits that a page's new version takes from
// the page it replaces, so that whoever could read the page can read the new
// version: the web server that reads pages through their group (a page of
// mode 0640 in the group www-data) as well as through their owner or others.
//
// A new version gets the page's group and permission bits and, when the
// converter runs as root, the page's owner. A user other than root may give
// a file only one of its own groups; a version that would need another one
// is refused rather than put in the page's place with the wrong group,
// which would lock the web server out of it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace boardbook {

// Gives the new version `versionFd`, created with the permission bits
// `createdMode` by the user `runningUid`, what it takes from the page whose
// status is `page`; asks the host only for what differs. Throws Failure 75
// when the running user may not give it the page's group: the report names
// the page (`describedPage`, as DescribeFile gives it), its group and the
// remedy (the account in that group, or a set-group-ID directory of that
// group). Throws Failure as the host demands when another change is
// refused. After a failure the version must be discarded; the page stays.
void KeepOwnershipAndMode(int versionFd, const struct stat& page,
                          mode_t createdMode, uid_t runningUid,
                          const std::string& describedPage);

}  // namespace boardbook
