/*
 * Turns the first six characters of a message code into a calendar date and time, or nullopt when
 * they name no real one.
 */
#include "boards/message_date.h"

#include "boards/message_code.h"

namespace boardbook {

std::optional<CivilTime> MessageDateTime(std::string_view code) {
  if (code.size() < 6) return std::nullopt;
  const auto valueAt = [code](std::size_t position) {
    return CodeDigitValue(static_cast<unsigned char>(code[position - 1]));
  };
  // Worked out before the minute, which needs its carry: "K" is 20, so 80 becomes second 20 and
  // one minute more.
  const CodeSecond second = CodeSecondOf(valueAt(6));
  CivilTime time;
  time.year = valueAt(1) + kCodeYearBase;
  time.month = valueAt(2);
  time.day = valueAt(3);
  time.hour = valueAt(4);
  time.minute = 2 * valueAt(5) + second.minuteCarry;
  time.second = second.second;
  // The month is checked first, so DaysInMonth only gets 1 to 12. A sixth character "U" (30) gives
  // second 60 and fails.
  const bool real = time.month >= 1 && time.month <= 12 && time.day >= 1 &&
                    time.day <= DaysInMonth(time.year, time.month) &&
                    time.hour >= 0 && time.hour <= 23 && time.minute >= 0 &&
                    time.minute <= 59 && time.second >= 0 && time.second <= 59;
  if (!real) return std::nullopt;
  return time;
}

}  // namespace boardbook
