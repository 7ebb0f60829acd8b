/*
 * Works on text alone, without asking the host anything. ParseDosPath checks the bytes first and
 * then splits the path in one pass, using the list of names as a stack for "..", while ShortName
 * and FoldName derive other spellings of a single name.
 */
#include "platform/dos_path.h"

#include <cstring>

#include "text/failure.h"
#include "text/text.h"

namespace boardbook {
namespace {

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

bool IsUnusable(char byte) {
  // Where char is signed, bytes from 128 up would be negative and count as control bytes without
  // this cast.
  const auto code = static_cast<unsigned char>(byte);
  return code < 32 || std::strchr("\"*?+,:;<=>[]|", byte) != nullptr;
}

bool HasDriveLetter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

DosPath ParseDosPath(std::string_view path) {
  const std::size_t driveLength = HasDriveLetter(path) ? 2 : 0;
  path.remove_prefix(driveLength);
  for (const char byte : path) {
    if (IsUnusable(byte)) {
      throw Failure(FailureNumber::kBadFileName,
                    "not usable as a file name: " + std::string(path));
    }
  }

  DosPath parsed;
  parsed.absolute = !path.empty() && IsSeparator(path.front());
  std::size_t start = 0;
  // The bound includes path.size(), so an empty path or a trailing separator yields one empty
  // component, which is skipped.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    std::vector<std::string>& names = parsed.components;
    // A relative "A\..\..\B" drops A, keeps the second ".." and ends as "..", "B".
    if (component == ".." && !names.empty() && names.back() != "..") {
      names.pop_back();
      parsed.positions.pop_back();
    } else if (component != ".." || !parsed.absolute) {
      names.emplace_back(component);
      // Since start is already past the separator, this gives the component's first byte: in
      // "C:\A\B", A has 2 + 3 - 1 - 1 = 3.
      parsed.positions.push_back(driveLength + start - component.size() - 1);
    }  // ".." at the root stays at the root
  }
  return parsed;
}

std::optional<std::string> ShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // "longfilename.text" becomes "longfile.tex"; a later dot belongs to the extension, so
  // "a.b.cdef" becomes "a.b.c".
  if (base.size() <= 8 && extension.size() <= 3) return std::nullopt;
  std::string shortened(base.substr(0, 8));
  if (!extension.empty()) {
    shortened += '.';
    shortened += extension.substr(0, 3);
  }
  return shortened;
}

std::string FoldName(std::string_view name) { return AsciiUpper(name); }

}  // namespace boardbook
