/*
 * Turns the first six characters of a code into numbers, combines them into a date and a time and
 * formats both as text. No character is rejected, so odd bytes still give a defined result.
 */
#include "reference_decoder.h"

namespace boardbook::fuzz {
namespace {

// The sign position ("-" or a blank), then the digits.
std::string NumberText(int value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value);
}

// The sign is dropped, so -7 and 7 both give "7".
std::string BareNumberText(int value) { return NumberText(value).substr(1); }

std::string TwoDigitText(int value) {
  const std::string bare = BareNumberText(value);
  return bare.size() == 1 ? "0" + bare : bare;
}

}  // namespace

int ReferenceDigitValue(unsigned char character) {
  if (character >= '0' && character <= '9') return character - '0';
  // A is 10 and Z is 35, but a blank gives -23 and byte 255 gives 200.
  return character - 55;
}

std::optional<ReferenceDecoding> DecodeByRules(std::string_view code) {
  if (code.size() < 6) return std::nullopt;
  int value[6];
  for (int i = 0; i < 6; ++i) {
    value[i] = ReferenceDigitValue(static_cast<unsigned char>(code[i]));
  }
  const int year = value[0] + 1990;
  int second = 4 * value[5];
  int minuteCarry = 0;
  // At most one minute is carried: T (29) gives 116, so 56 and a carry, while Z gives 140 and
  // leaves 80.
  if (second > 59) {
    second -= 60;
    minuteCarry = 1;
  }
  const int minute = 2 * value[4] + minuteCarry;
  return ReferenceDecoding{
      TwoDigitText(value[2]) + "." + TwoDigitText(value[1]) + "." +
          BareNumberText(year),
      TwoDigitText(value[3]) + ":" + TwoDigitText(minute) + ":" +
          TwoDigitText(second)};
}

}  // namespace boardbook::fuzz
