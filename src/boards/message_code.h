// The message code at the start of every list line: the message's file name
// and, in its first six characters, the message's date and time.
#pragma once

#include <cstddef>
#include <string_view>

namespace boardbook {

// The year of a code whose first character has the value 0.
inline constexpr int kCodeYearBase = 1990;

// The value of one character of a message code: a digit's own value, any
// other byte's code less 55 ("A" gives 10, "a" 42, "/" -8).
constexpr int CodeDigitValue(unsigned char byte) {
  return byte >= '0' && byte <= '9' ? byte - '0' : byte - 55;
}

// The second that the value of a code's sixth character gives, four times
// the value, and the minute it carries: a second above 59 loses 60 once
// and carries one.
struct CodeSecond {
  int second;
  int minuteCarry;
};
constexpr CodeSecond CodeSecondOf(int value) {
  return 4 * value > 59 ? CodeSecond{4 * value - 60, 1}
                        : CodeSecond{4 * value, 0};
}

// The room that DecodeMessageCode needs at its `out`.
inline constexpr std::size_t kDecodedTextsRoom = 32;

// Decodes positions 1 to 6 of `code` into its date and time texts,
// "DD.MM.YYYY" and "HH:MM:SS": year (value + 1990), month, day, hour,
// minute / 2 and second / 4 (a second above 59 loses 60 once and carries one
// minute). Values pass without calendar or clock limits; a negative value
// shows without its sign, a value of 100 or more with all its digits.
// Position 7 and beyond are not read.
// Puts the date text, a blank and the time text at `out`, which must have
// room for kDecodedTextsRoom bytes, and returns their end; bytes after the
// end may be overwritten. Throws Failure 5 when the code is shorter than 6
// characters; nothing is put then.
char* DecodeMessageCode(std::string_view code, char* out);

}  // namespace boardbook
