// The date and time of a message code as a calendar date and time: the
// reading of the feeds, beside the texts that the page shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "boards/message_code.h"
#include "calendar/civil_time.h"

namespace boardbook {

// The values of positions 1 to 6 of a message code (CodeDigitValue), the
// year with its base.
struct CodeValues {
  int year;
  int month;
  int day;
  int hour;
  int halfMinute;     // the minute divided by 2
  int quarterSecond;  // the second divided by 4, plus 15 for an odd minute
};

// Reads positions 1 to 6 of `code` into `values` and tells whether they
// are a real date of the Gregorian calendar and a time of day from
// 00:00:00 to 23:59:59, by the rules of DecodeMessageCode: false when they
// are not (month 0 or 13, day 0 or 35, February 30, hour 24, minute 61, a
// second of 60 or more, any negative value) or the code is shorter than 6
// characters.
// Inline: once per message with feeds, where the caller keeps only a few
// (see NewestMessages::OfferLine).
inline bool ReadRealCodeValues(std::string_view code, CodeValues& values) {
  if (code.size() < 6) return false;
  // From a table: a lookup costs no branch on whether the character is a
  // digit, which a list in no order of its codes cannot predict: 6.9 to
  // 5.1 ns per line (BM_ChooseNewestMessages/no_order).
  static constexpr auto kValues = [] {
    std::array<std::int16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
      table[static_cast<std::size_t>(byte)] = static_cast<std::int16_t>(
          CodeDigitValue(static_cast<unsigned char>(byte)));
    }
    return table;
  }();
  const auto valueAt = [code](std::size_t position) -> int {
    return kValues[static_cast<unsigned char>(code[position - 1])];
  };
  values = {valueAt(1) + kCodeYearBase,
            valueAt(2),
            valueAt(3),
            valueAt(4),
            valueAt(5),
            valueAt(6)};
  // Each value below its limit as an unsigned number: neither negative nor
  // too large. A second character of 30 or more gives a second above 59
  // (CodeSecondOf), a minute character of 30 or more a minute above 59.
  const auto below = [](int value, int limit) {
    return static_cast<unsigned>(value) < static_cast<unsigned>(limit);
  };
  return below(values.month - 1, 12) && below(values.day - 1, 31) &&
         below(values.hour, 24) && below(values.halfMinute, 30) &&
         below(values.quarterSecond, 30) &&
         (values.day <= 28 ||
          values.day <= DaysInMonth(values.year, values.month));
}

// The date and time of real code values (ReadRealCodeValues).
constexpr CivilTime CodeDateTime(const CodeValues& values) {
  const CodeSecond second = CodeSecondOf(values.quarterSecond);
  return CivilTime{values.year,
                   values.month,
                   values.day,
                   values.hour,
                   2 * values.halfMinute + second.minuteCarry,
                   second.second};
}

// The date and time that positions 1 to 6 of `code` decode to when they
// are real ones (ReadRealCodeValues), or else nullopt.
inline std::optional<CivilTime> MessageDateTime(std::string_view code) {
  CodeValues values;
  if (!ReadRealCodeValues(code, values)) return std::nullopt;
  return CodeDateTime(values);
}

}  // namespace boardbook
