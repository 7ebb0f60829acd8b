// Texts and the helpers that every part of the program shares.
//
// A text is a byte string (bytes 0 to 255) of at most `kMaxTextLength` bytes;
// no code page is interpreted anywhere. Positions count from 1.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace boardbook {

using Text = std::string;

inline constexpr std::size_t kMaxTextLength = 32767;

// The decimal text of a whole number: a sign position ("-" for a negative
// number, a blank otherwise, zero included) followed by all its digits,
// without leading zeros. 5 gives " 5", -8 gives "-8", 0 gives " 0".
Text NumberText(std::int64_t number);

// Writes NumberText(number) into `out`, which must hold at least
// `kMaxNumberTextLength` bytes; returns the number of bytes written. Bytes of
// `out` after them may be overwritten. The one number formatter of the
// program: NumberText, BareNumberText, the page lines and, at compile time,
// the tables of the message code decoder are made with it.
inline constexpr std::size_t kMaxNumberTextLength = 21;
constexpr std::size_t FormatNumberText(std::int64_t number, char* out);

// NumberText without its sign position: -8 gives "8", 12 gives "12".
Text BareNumberText(std::int64_t number);

// Splits `text` at the first `separator`: `rest` receives everything after it
// and `text` keeps everything before it; the separator lands in neither.
// Without a separator `rest` becomes empty and `text` stays as it is.
void WordSplit(Text& text, Text& rest, char separator);

// "a" to "z" as "A" to "Z"; every other byte as it is.
constexpr char AsciiUpperByte(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte;
}

// A copy in which "a" to "z" become "A" to "Z"; every other byte is unchanged.
Text AsciiUpper(std::string_view text);

// The hex digits, upper case as percent-encodings write them.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// True for "0" to "9", "a" to "f" and "A" to "F".
constexpr bool IsHexDigit(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

// The lower-case hex digit of `value` (0 to 15), as reports write it.
constexpr char LowerHexDigit(unsigned value) {
  return static_cast<char>(kHexDigits[value & 15] | 0x20);
}

// The concatenation of `pieces`. Throws Failure 5 (naming `what`) when the
// result would be longer than kMaxTextLength.
Text JoinTexts(std::initializer_list<std::string_view> pieces,
               std::string_view what);

namespace number_text_internal {

// "00" to "99", two characters each.
inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digit pair of 0 to 99 as a little-endian word.
inline std::uint64_t DigitPair(std::uint32_t value) {
  std::uint16_t pair;
  std::memcpy(&pair, &kDigitPairs[2 * value], 2);
  return pair;
}

}  // namespace number_text_internal

constexpr std::size_t FormatNumberText(std::int64_t number, char* out) {
  out[0] = number < 0 ? '-' : ' ';
  if constexpr (std::endian::native == std::endian::little) {
    if (!std::is_constant_evaluated() && number > 0 && number < 100000000) {
      // Performance-critical (the number of every page line); please
      // benchmark any changes. The digits of a number below 10^8 are worked
      // out as eight characters in one word, leading zeros included, which
      // are then shifted off. Against the digit loop below: 29.2 to 26.1 ns
      // per page line (BM_WriteMessageLine/plain).
      using number_text_internal::DigitPair;
      const auto high = static_cast<std::uint32_t>(number / 10000);
      const auto low = static_cast<std::uint32_t>(number % 10000);
      const std::uint64_t digits =
          DigitPair(high / 100) | DigitPair(high % 100) << 16 |
          DigitPair(low / 100) << 32 | DigitPair(low % 100) << 48;
      // The first character of the text is the lowest byte of the word.
      const auto leadingZeros = static_cast<std::size_t>(
          std::countr_zero(digits ^ 0x3030303030303030) / 8);
      const std::uint64_t significant = digits >> (8 * leadingZeros);
      std::memcpy(out + 1, &significant, 8);  // zero bytes after the digits
      return 1 + (8 - leadingZeros);
    }
  }
  // The magnitude as unsigned, so that the smallest int64 works too.
  std::uint64_t magnitude = number < 0 ? ~static_cast<std::uint64_t>(number) + 1
                                       : static_cast<std::uint64_t>(number);
  char reversed[kMaxNumberTextLength - 1];
  std::size_t digits = 0;
  do {
    reversed[digits++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (std::size_t i = 0; i < digits; ++i) {
    out[1 + i] = reversed[digits - 1 - i];
  }
  return 1 + digits;
}

}  // namespace boardbook
