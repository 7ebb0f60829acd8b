#include "platform/posix_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "text/failure.h"

namespace boardbook {
namespace {

std::string Describe(const std::string& dosPath, const FoundEntry& found) {
  return DescribeFile(dosPath, found.HostPath());
}

}  // namespace

std::unique_ptr<ReadableFile> PosixEnv::OpenForReading(
    std::string_view dosPath) {
  const std::string name(dosPath);
  const DosPath path = ParseDosPath(dosPath);
  int fd = -1;
  std::string hostPath;
  if (!path.components.empty()) {
    // The name as spelled first: one call when it is a plain file.
    const DirectoryRef directory = lookup_.FindDirectory(path, name);
    fd = lookup_.OpenAt(*directory, path.components.back(),
                        O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      hostPath = JoinHostPath(directory->hostPath(), path.components.back());
    }
  }
  if (fd < 0) {
    const FoundEntry found = lookup_.Find(path, name, FinalLink::kFollow);
    if (!found.exists) throw EntryNotFound(name, found);
    hostPath = found.HostPath();
    if (found.IsDirectory()) throw DirectoryInTheWay(Describe(name, found));
    fd = lookup_.OpenAt(*found.directory, found.name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      throw HostFailure(error, HostOperation::kOpenForReading,
                        Describe(name, found));
    }
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    throw DirectoryInTheWay(DescribeFile(name, hostPath));
  }
  if (!S_ISREG(status.st_mode)) MakeBlocking(fd);
  return MakeReadableFile(fd, status, openFiles_, name, std::move(hostPath));
}

std::unique_ptr<ReadableFile> PosixEnv::OpenHostFile(
    std::string_view hostPath) {
  const std::string path(hostPath);
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    struct stat link;
    if (error == ENOENT && lstat(path.c_str(), &link) != 0) return nullptr;
    if (error == ENOENT) {
      throw Failure(
          FailureNumber::kFileNotFound,
          "cannot open " + path + ": its symbolic link leads nowhere");
    }
    throw HostFailure(error, HostOperation::kOpenForReading, path);
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    throw Failure(FailureNumber::kAccessDenied,
                  "cannot read " + path + ": not a regular file");
  }
  MakeBlocking(fd);
  return MakeReadableFile(fd, status, openFiles_, "", path);
}

Text PosixEnv::SpellingOnHost(std::string_view dosPath, std::size_t from) {
  const std::string name(dosPath);
  DosPath path = ParseDosPath(dosPath);
  // Each component as the entry of its directory is spelled (a link's own
  // name, not its target's), from the last to the first: the directories
  // of the shorter paths are then kept from the longer one, and the
  // positions of the components before stay valid.
  Text spelled(dosPath);
  while (!path.components.empty() && path.positions.back() >= from) {
    const std::string& component = path.components.back();
    if (component != "..") {
      spelled.replace(path.positions.back(), component.size(),
                      lookup_.SpelledName(path, name));
    }
    path.components.pop_back();
    path.positions.pop_back();
  }
  return spelled;
}

}  // namespace boardbook
