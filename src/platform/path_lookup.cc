#include "platform/path_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/host_errors.h"
#include "text/failure.h"

namespace boardbook {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsDirectory(const std::string& hostPath) {
  struct stat status;
  return stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Failure SearchRefused(const std::string& dosPath) {
  return Failure(FailureNumber::kAccessDenied,
                 "cannot search a directory of " + dosPath);
}

}  // namespace

std::string JoinHostPath(const std::string& directory,
                         const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

void PathLookup::Forget(const std::string& hostDirectory) {
  listings_.erase(hostDirectory);
}

const PathLookup::Listing& PathLookup::ListingOf(const std::string& directory,
                                                 const std::string& dosPath) {
  const auto known = listings_.find(directory);
  if (known != listings_.end()) return known->second;

  Listing listing;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) {
    // A directory that cannot be listed (no descriptor left, no access) is
    // a failure of the lookup, never an empty directory.
    const int error = errno;
    throw Failure(
        FailureForHostError(error, HostOperation::kOpenForReading),
        "cannot search a directory of " + dosPath + ": " + std::strerror(error));
  }
  while (const dirent* item = readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    auto [slot, added] = listing.try_emplace(FoldName(name), name);
    if (!added && name < slot->second) slot->second = name;
  }
  return listings_.emplace(directory, std::move(listing)).first->second;
}

bool PathLookup::FindSpelling(const std::string& directory,
                              const std::string& name,
                              const std::string& dosPath, std::string& entry) {
  struct stat status;
  if (lstat(JoinHostPath(directory, name).c_str(), &status) == 0) {
    entry = name;
    return true;
  }
  if (errno == EACCES || errno == EPERM) throw SearchRefused(dosPath);
  const Listing& listing = ListingOf(directory, dosPath);
  const auto match = listing.find(FoldName(name));
  if (match == listing.end()) return false;
  entry = match->second;
  return true;
}

bool PathLookup::FindEntry(const std::string& directory,
                           const std::string& name, const std::string& dosPath,
                           std::string& entry) {
  if (FindSpelling(directory, name, dosPath, entry)) return true;
  const std::optional<std::string> shortened = ShortName(name);
  return shortened && FindSpelling(directory, *shortened, dosPath, entry);
}

ResolvedPath PathLookup::Resolve(const DosPath& path,
                                 const std::string& dosPath) {
  ResolvedPath resolved;
  resolved.directory = std::string(path.absolute ? "/" : ".");
  const auto& components = path.components;
  if (components.empty()) {
    resolved.hostPath = resolved.directory;
    resolved.exists = true;
    resolved.isDirectory = true;
    return resolved;
  }

  std::string entry;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (!FindEntry(resolved.directory, components[i], dosPath, entry)) {
      throw Failure(FailureNumber::kPathNotFound,
                    "directory not found in " + dosPath);
    }
    std::string next = JoinHostPath(resolved.directory, entry);
    if (!IsDirectory(next)) {
      throw Failure(FailureNumber::kPathNotFound,
                    "directory not found in " + dosPath);
    }
    resolved.directory = std::move(next);
  }

  const std::string& last = components.back();
  resolved.exists = FindEntry(resolved.directory, last, dosPath, entry);
  resolved.hostPath =
      JoinHostPath(resolved.directory, resolved.exists ? entry : last);
  resolved.isDirectory = resolved.exists && IsDirectory(resolved.hostPath);
  return resolved;
}

}  // namespace boardbook
