// The Ctrl-Z that ends a mailbox text file, and where appending to a file
// starts because of it.
#pragma once

#include <cstddef>
#include <string_view>

namespace boardbook {

inline constexpr char kEndMark = 26;  // Ctrl-Z

// Appending to a file starts at the first Ctrl-Z within its last
// kEndMarkWindow bytes, which the new text overwrites, or at its end.
inline constexpr std::size_t kEndMarkWindow = 128;

// Where appending starts in a file whose last bytes are `tail` (its last
// kEndMarkWindow bytes, or all of it when it is shorter), as an offset into
// `tail`: the position of its first Ctrl-Z, or tail.size().
inline std::size_t AppendOffsetInTail(std::string_view tail) {
  const std::size_t mark = tail.find(kEndMark);
  return mark == std::string_view::npos ? tail.size() : mark;
}

}  // namespace boardbook
