// The mailbox's DOS-style paths, taken apart for the host.
//
// "\" and "/" both separate components; a leading drive letter ("C:") is
// dropped; a path that then begins with a separator is absolute. Empty
// components and "." are skipped, ".." goes up one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boardbook {

struct DosPath {
  bool absolute = false;
  // Names from the top down. Leading ".." stay in a relative path; no
  // component is empty or ".".
  std::vector<std::string> components;
  // Where each component stands in the text that was taken apart, from 0.
  std::vector<std::size_t> positions;
};

// Takes `path` apart. Throws Failure 64 when a component holds a byte below
// 32 or one of "*?+,:;<=>[]| (the whole path is checked first).
DosPath ParseDosPath(std::string_view path);

// The 8.3 form of a name that is longer than it (base over 8 or extension
// over 3 bytes, the extension being what follows the first "."): the first
// 8 bytes of the base, then "." and the first 3 bytes of the extension when
// there is one. Nothing for a name that already fits.
std::optional<std::string> ShortName(std::string_view name);

// ASCII-only case folding of a name: "a" to "z" become capitals.
std::string FoldName(std::string_view name);

}  // namespace boardbook
