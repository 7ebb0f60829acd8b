// The date and time of a message code as a calendar date and time: the
// reading of the feeds, beside the texts that the page shows.
#pragma once

#include <optional>
#include <string_view>

#include "boards/message_code.h"
#include "calendar/civil_time.h"

namespace boardbook {

// The date and time that positions 1 to 6 of `code` decode to, by the
// rules of DecodeMessageCode, when they are a real date of the Gregorian
// calendar and a time of day from 00:00:00 to 23:59:59; nullopt when they
// are not (month 0 or 13, day 0 or 35, February 30, hour 24, minute 61, a
// second of 60 or more, any negative value) or the code is shorter than 6
// characters.
// Inline: once per message with feeds, where the caller keeps only a few
// (see NewestMessages::OfferLine).
inline std::optional<CivilTime> MessageDateTime(std::string_view code) {
  if (code.size() < 6) return std::nullopt;
  const auto valueAt = [code](std::size_t position) {
    return CodeDigitValue(static_cast<unsigned char>(code[position - 1]));
  };
  const int month = valueAt(2);
  const int day = valueAt(3);
  const int hour = valueAt(4);
  const int halfMinute = valueAt(5);
  const int quarterSecond = valueAt(6);
  // Each value below its limit as an unsigned number: neither negative nor
  // too large. A second character of 30 or more gives a second above 59
  // (CodeSecondOf), a minute character of 30 or more a minute above 59.
  const auto below = [](int value, int limit) {
    return static_cast<unsigned>(value) < static_cast<unsigned>(limit);
  };
  const int year = valueAt(1) + kCodeYearBase;
  if (!below(month - 1, 12) || !below(day - 1, 31) || !below(hour, 24) ||
      !below(halfMinute, 30) || !below(quarterSecond, 30) ||
      (day > 28 && day > DaysInMonth(year, month))) {
    return std::nullopt;
  }
  const CodeSecond second = CodeSecondOf(quarterSecond);
  return CivilTime{year, month, day, hour, 2 * halfMinute + second.minuteCarry,
                   second.second};
}

}  // namespace boardbook
