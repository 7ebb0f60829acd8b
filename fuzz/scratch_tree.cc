/*
 * Keeps a throwaway directory tree on the real file system. The constructor makes a unique outer
 * directory with one directory in it; writes and listings of files go to the inner one, while
 * Surroundings looks at the outer one. Listings read the disk afresh on each call, so calls before
 * and after a run can be compared.
 */
#include "scratch_tree.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "check.h"

namespace boardbook::fuzz {

namespace fs = std::filesystem;

ScratchTree::ScratchTree() {
  std::string pattern =
      (fs::temp_directory_path() / "boardbook-fuzz-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, which then holds
  // the real path.
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  outer_ = pattern;
  root_ = outer_ / "box";
  fs::create_directory(root_);
}

ScratchTree::~ScratchTree() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(outer_, ignored);
}

void ScratchTree::MakeDirectory(std::string_view relative) const {
  fs::create_directories(root_ / relative);
}

void ScratchTree::Write(std::string_view relative,
                        std::string_view bytes) const {
  const fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::map<std::string, std::string> ScratchTree::Files() const {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), root_).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::vector<std::string> ScratchTree::Directories() const {
  std::vector<std::string> directories;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root_)) {
    if (entry.is_directory()) {
      directories.push_back(fs::relative(entry.path(), root_).string());
    }
  }
  // Directory iteration has no fixed order; sorting makes two listings comparable with ==.
  std::sort(directories.begin(), directories.end());
  return directories;
}

std::vector<std::string> ScratchTree::Surroundings() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(outer_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace boardbook::fuzz
