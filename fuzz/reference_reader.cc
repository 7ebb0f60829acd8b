/*
 * Cuts bytes into lines in one forward pass: the outer loop decides whether another line begins,
 * and the inner one collects its bytes up to a line end, an end mark or the end of the input.
 */
#include "reference_reader.h"

#include <cstddef>
#include <utility>

namespace boardbook::fuzz {
namespace {

constexpr char kNul = 0;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndMark = 26;
constexpr std::size_t kMaxLineLength = 32767;

}  // namespace

ReferenceLines ReadLinesByConvention(std::string_view bytes) {
  ReferenceLines result;
  std::size_t position = 0;
  while (position < bytes.size() && bytes[position] != kEndMark) {
    std::string line;
    bool afterOrdinaryLineFeed = false;
    while (position < bytes.size()) {
      const char byte = bytes[position];
      if (byte == kNul) {
        ++position;  // invisible: the byte before it stays the one before
        continue;
      }
      if (byte == kEndMark) break;  // left in place: the file ends here
      if (byte == kCarriageReturn && !afterOrdinaryLineFeed) {
        ++position;
        // A separate index looks ahead, so NULs with no LF behind them stay unread: "A", CR, NUL
        // gives the line "A" and then an empty line.
        std::size_t next = position;
        while (next < bytes.size() && bytes[next] == kNul) ++next;
        if (next < bytes.size() && bytes[next] == kLineFeed) {
          position = next + 1;
        }
        break;
      }
      line.push_back(byte);
      afterOrdinaryLineFeed = byte == kLineFeed;
      ++position;
    }
    if (line.size() > kMaxLineLength) {
      result.lineTooLong = true;
      break;
    }
    result.lines.push_back(std::move(line));
  }
  return result;
}

}  // namespace boardbook::fuzz
