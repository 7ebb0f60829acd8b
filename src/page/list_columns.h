// The columns of a line of a board's list list.bcm, by their positions from
// 1: what a board's page shows of a message, and its feed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace boardbook {

struct Column {
  std::size_t position;
  std::size_t length;

  constexpr std::size_t start() const { return position - 1; }
  constexpr std::size_t end() const { return position - 1 + length; }
};
inline constexpr Column kMessageCode{1, 7};
inline constexpr Column kCols9to14{9, 6};
inline constexpr Column kCols25to37{25, 13};
inline constexpr Column kCols39to50{39, 12};
inline constexpr Column kCols52to54{52, 3};
inline constexpr Column kLinkText{79, 38};

// The length of a list line up to the end of its last column: nothing
// after it is shown.
inline constexpr std::size_t kListLineShownLength = kLinkText.end();

// The characters of `line` at `column`: shorter when the line ends inside
// it, empty when it ends before it.
constexpr std::string_view FieldOf(std::string_view line, Column column) {
  const std::size_t start = std::min(column.start(), line.size());
  return line.substr(start, column.length);
}

}  // namespace boardbook
