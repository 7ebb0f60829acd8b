#include "boards/message_code.h"

#include <charconv>
#include <cstdlib>

#include "text/failure.h"
#include "text/text.h"

namespace boardbook {
namespace {

constexpr int kYearBase = 1990;

// Writes TwoDigitText(value): the magnitude, with a "0" in front of a single
// digit.
char* PutTwoDigitText(char* out, int value) {
  const int magnitude = std::abs(value);
  if (magnitude < 10) *out++ = '0';
  return std::to_chars(out, out + 4, magnitude).ptr;
}

}  // namespace

int CodeDigitValue(std::string_view character) {
  // A one-character text lies between "0" and "9" exactly when it is a digit.
  const int code = CharacterCode(character);
  if (code >= '0' && code <= '9') return code - '0';
  return code - 55;
}

DecodedMessageCode DecodeMessageCode(std::string_view code) {
  int value[6];
  for (std::size_t i = 0; i < 6; ++i) {
    value[i] = CodeDigitValue(MiddlePart(code, static_cast<int>(i) + 1, 1));
  }
  const int year = value[0] + kYearBase;
  const int month = value[1];
  const int day = value[2];
  const int hour = value[3];
  int second = 4 * value[5];
  int minuteCarry = 0;
  if (second > 59) {
    second -= 60;
    minuteCarry = 1;
  }
  const int minute = 2 * value[4] + minuteCarry;

  DecodedMessageCode decoded;
  char* date = decoded.date_;
  date = PutTwoDigitText(date, day);
  *date++ = '.';
  date = PutTwoDigitText(date, month);
  *date++ = '.';
  date = std::to_chars(date, decoded.date_ + sizeof decoded.date_, year).ptr;
  decoded.dateLength_ = static_cast<std::size_t>(date - decoded.date_);

  char* time = decoded.time_;
  time = PutTwoDigitText(time, hour);
  *time++ = ':';
  time = PutTwoDigitText(time, minute);
  *time++ = ':';
  time = PutTwoDigitText(time, second);
  decoded.timeLength_ = static_cast<std::size_t>(time - decoded.time_);
  return decoded;
}

}  // namespace boardbook
