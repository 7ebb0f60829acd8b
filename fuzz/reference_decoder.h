// Message-code decoding by its rules, as the yardstick for the program's
// decoder. Positions 1 to 6 of the code: year (value + 1990), month, day,
// hour, minute / 2 and second / 4; a second above 59 loses 60 once and
// carries one minute. A character's value is its digit for "0" to "9" and
// its code minus 55 for every other byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace boardbook::fuzz {

int ReferenceDigitValue(unsigned char character);

struct ReferenceDecoding {
  std::string dateText;  // day "." month "." year
  std::string timeText;  // hour ":" minute ":" second
};

// Nothing for a code shorter than 6 characters (failure number 5).
std::optional<ReferenceDecoding> DecodeByRules(std::string_view code);

}  // namespace boardbook::fuzz
