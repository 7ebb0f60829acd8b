#include "boards/message_code.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/failure.h"
#include "text/text.h"

namespace boardbook {
namespace {

constexpr int kYearBase = 1990;
constexpr std::size_t kDecodedPositions = 6;

// The value of every byte as a code character, looked up rather than
// tested: the characters of a code are digits and letters in no order a
// branch could predict.
constexpr std::array<std::int16_t, 256> MakeDigitValues() {
  std::array<std::int16_t, 256> values{};
  for (int code = 0; code < 256; ++code) {
    values[static_cast<std::size_t>(code)] = static_cast<std::int16_t>(
        code >= '0' && code <= '9' ? code - '0' : code - 55);
  }
  return values;
}

constexpr std::array<std::int16_t, 256> kDigitValues = MakeDigitValues();

int DigitValueOf(char character) {
  return kDigitValues[static_cast<unsigned char>(character)];
}

// "00" to "99", two characters each.
constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}

constexpr std::array<char, 200> kDigitPairs = MakeDigitPairs();

// Writes the digits of `magnitude`, which is below 1000, at least two.
char* PutDigits(char* out, int magnitude) {
  if (magnitude >= 100) {
    *out++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  std::memcpy(out, &kDigitPairs[2 * magnitude], 2);
  return out + 2;
}

// Writes TwoDigitText(value) for a value between -999 and 999: the magnitude,
// with a "0" in front of a single digit.
char* PutTwoDigitText(char* out, int value) {
  return PutDigits(out, value < 0 ? -value : value);
}

// Writes BareNumberText(year) for a year between 1000 and 9999.
char* PutYearText(char* out, int year) {
  std::memcpy(out, &kDigitPairs[2 * (year / 100)], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (year % 100)], 2);
  return out + 4;
}

}  // namespace

int CodeDigitValue(std::string_view character) {
  // A one-character text lies between "0" and "9" exactly when it is a digit.
  CharacterCode(character);  // throws for the empty text
  return DigitValueOf(character.front());
}

DecodedMessageCode DecodeMessageCode(std::string_view code) {
  if (code.size() < kDecodedPositions) {
    CharacterCode({});  // the first missing position has no character code
  }
  int value[kDecodedPositions];
  for (std::size_t i = 0; i < kDecodedPositions; ++i) {
    value[i] = DigitValueOf(code[i]);
  }
  const int year = value[0] + kYearBase;
  const int month = value[1];
  const int day = value[2];
  const int hour = value[3];
  // A second above 59 loses 60 once and carries one minute. Half of all
  // codes carry, so this is computed rather than branched on.
  const int minuteCarry = 4 * value[5] > 59 ? 1 : 0;
  const int second = 4 * value[5] - 60 * minuteCarry;
  const int minute = 2 * value[4] + minuteCarry;

  DecodedMessageCode decoded;
  char* out = decoded.text_;
  out = PutTwoDigitText(out, day);
  *out++ = '.';
  out = PutTwoDigitText(out, month);
  *out++ = '.';
  out = PutYearText(out, year);
  decoded.dateLength_ = static_cast<std::size_t>(out - decoded.text_);
  *out++ = ' ';
  out = PutTwoDigitText(out, hour);
  *out++ = ':';
  out = PutTwoDigitText(out, minute);
  *out++ = ':';
  out = PutTwoDigitText(out, second);
  decoded.length_ = static_cast<std::size_t>(out - decoded.text_);
  return decoded;
}

}  // namespace boardbook
