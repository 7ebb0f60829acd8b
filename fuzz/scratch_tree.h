// A mailbox tree in a fresh temporary directory: `root()` is the mailbox's
// directory, and it is the only entry of the directory around it, so that a
// file written beside the tree shows there. Everything is removed when the
// object goes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace boardbook::fuzz {

class ScratchTree {
 public:
  ScratchTree();
  ~ScratchTree();

  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  void MakeDirectory(std::string_view relative) const;
  void Write(std::string_view relative, std::string_view bytes) const;

  // Every regular file below the root by its path relative to the root,
  // with its bytes.
  std::map<std::string, std::string> Files() const;

  // Every directory below the root by its path relative to the root, sorted.
  std::vector<std::string> Directories() const;

  // The names in the directory around the root.
  std::vector<std::string> Surroundings() const;

 private:
  std::filesystem::path outer_;
  std::filesystem::path root_;
};

}  // namespace boardbook::fuzz
