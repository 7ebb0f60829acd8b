// Texts and the helpers that every part of the program shares.
//
// A text is a byte string (bytes 0 to 255) of at most `kMaxTextLength` bytes;
// no code page is interpreted anywhere. Positions count from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace boardbook {

using Text = std::string;

inline constexpr std::size_t kMaxTextLength = 32767;

// The decimal text of a whole number: a sign position ("-" for a negative
// number, a blank otherwise, zero included) followed by all its digits,
// without leading zeros. 5 gives " 5", -8 gives "-8", 0 gives " 0".
Text NumberText(std::int64_t number);

// Writes NumberText(number) into `out`, which must hold at least
// `kMaxNumberTextLength` bytes; returns the number of bytes written. The one
// number formatter of the program; it also builds tables at compile time.
inline constexpr std::size_t kMaxNumberTextLength = 21;
constexpr std::size_t FormatNumberText(std::int64_t number, char* out) {
  // The magnitude as unsigned, so that the smallest int64 works too.
  std::uint64_t magnitude = number < 0 ? ~static_cast<std::uint64_t>(number) + 1
                                       : static_cast<std::uint64_t>(number);
  char reversed[kMaxNumberTextLength - 1];
  std::size_t digits = 0;
  do {
    reversed[digits++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  out[0] = number < 0 ? '-' : ' ';
  for (std::size_t i = 0; i < digits; ++i) {
    out[1 + i] = reversed[digits - 1 - i];
  }
  return 1 + digits;
}

// NumberText without its sign position: -8 gives "8", 12 gives "12".
Text BareNumberText(std::int64_t number);

// The code of the first byte. Throws Failure 5 for the empty text.
int CharacterCode(std::string_view text);

// Splits `text` at the first `separator`: `rest` receives everything after it
// and `text` keeps everything before it; the separator lands in neither.
// Without a separator `rest` becomes empty and `text` stays as it is.
void WordSplit(Text& text, Text& rest, char separator);

// A copy in which "a" to "z" become "A" to "Z"; every other byte is unchanged.
Text AsciiUpper(std::string_view text);

// The concatenation of `pieces`. Throws Failure 5 (naming `what`) when the
// result would be longer than kMaxTextLength.
Text JoinTexts(std::initializer_list<std::string_view> pieces,
               std::string_view what);

}  // namespace boardbook
