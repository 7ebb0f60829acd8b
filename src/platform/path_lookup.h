// Finds the mailbox's paths on a host file system whose names keep their
// letter case and may be longer than 8.3.
//
// Each component is looked up in its directory: an entry spelled exactly as
// given wins; otherwise the first entry in byte order that matches when
// ASCII letters are folded; otherwise the same for the component's 8.3 short
// form, when it has one. Directory listings are kept, so that a tree of
// thousands of boards costs one listing per directory.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/dos_path.h"

namespace boardbook {

struct ResolvedPath {
  std::string hostPath;   // the entry found, or the name as spelled
  std::string directory;  // the host directory that holds it
  bool exists = false;
  bool isDirectory = false;
};

class PathLookup {
 public:
  // Finds every directory of `path` and its final component. `dosPath` names
  // the path in failure reports. Throws Failure 76 when a directory is
  // missing or is no directory, 75 when a directory cannot be searched.
  // A final component that matches nothing gives `exists` false and the
  // name as spelled; a path without components is its start directory.
  ResolvedPath Resolve(const DosPath& path, const std::string& dosPath);

  // Forgets the listing of `hostDirectory`; call after creating or deleting
  // an entry in it.
  void Forget(const std::string& hostDirectory);

 private:
  // Folded name -> the entry it stands for.
  using Listing = std::unordered_map<std::string, std::string>;

  const Listing& ListingOf(const std::string& directory,
                           const std::string& dosPath);
  bool FindEntry(const std::string& directory, const std::string& name,
                 const std::string& dosPath, std::string& entry);
  bool FindSpelling(const std::string& directory, const std::string& name,
                    const std::string& dosPath, std::string& entry);

  std::unordered_map<std::string, Listing> listings_;
};

// `directory` + "/" + `name`, without doubling the root's "/".
std::string JoinHostPath(const std::string& directory, const std::string& name);

}  // namespace boardbook
