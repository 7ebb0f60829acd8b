// Dates and times of the proleptic Gregorian calendar, without a zone.
#pragma once

#include <cstdint>

namespace boardbook {

// A date and a time of day as a clock on the wall shows them.
struct CivilTime {
  int year = 1970;
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to DaysInMonth(year, month)
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;

constexpr bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The number of days of `month` (1 to 12) in `year`.
constexpr int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date, negative before it. Requires a month
// of 1 to 12 and a day of 1 to 31; a day past the month's end counts on.
constexpr std::int64_t DaysFromCivil(int year, int month, int day) {
  // Years counted from March, so that February's leap day comes last.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The weekday of a day counted as DaysFromCivil counts: 0 for Sunday to 6
// for Saturday (1970-01-01 was a Thursday).
constexpr int WeekdayOfDays(std::int64_t days) {
  const std::int64_t weekday = (days + 4) % 7;
  return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

// Seconds from 1970-01-01 00:00:00 to `time`, read as if it were UTC.
constexpr std::int64_t SecondsFromCivil(const CivilTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay +
         time.hour * 3600 + time.minute * 60 + time.second;
}

// The date and time `seconds` after 1970-01-01 00:00:00.
CivilTime CivilFromSeconds(std::int64_t seconds);

}  // namespace boardbook
