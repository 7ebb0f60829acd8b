/*
 * Reads a POSIX TZ string into a standard offset and, if the string has one, a daylight offset
 * with two change dates, and evaluates that rule for an instant. Parse moves a RuleText cursor
 * once through the text and gives up at the first piece that does not fit. OffsetAt works out both
 * changes for the instant's year and tests on which side of them the instant lies.
 */
#include "calendar/zone_rule.h"

#include <cctype>

#include "calendar/civil_time.h"

namespace boardbook {
namespace {

// Reads a TZ string from left to right.
class RuleText {
 public:
  explicit RuleText(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }
  bool Peek(char wanted) const { return !AtEnd() && text_[at_] == wanted; }
  // The cursor moves on a match alone, so callers can try one character after another.
  bool Take(char wanted) {
    if (!Peek(wanted)) return false;
    ++at_;
    return true;
  }

  // A zone's abbreviation: three or more letters, or "<" and ">" around
  // letters, digits, "+" and "-".
  bool TakeName() {
    const std::size_t start = at_;
    if (Take('<')) {
      while (!AtEnd() && (std::isalnum(Byte()) || Peek('+') || Peek('-'))) ++at_;
      // The count includes the opening "<": in "<+03>" it is 4 here, for three characters of name.
      return at_ - start >= 4 && Take('>');
    }
    while (!AtEnd() && std::isalpha(Byte())) ++at_;
    return at_ - start >= 3;
  }

  // A whole number of at most `maxDigits` digits and at most `max`.
  std::optional<int> TakeNumber(int max, std::size_t maxDigits) {
    const std::size_t start = at_;
    int value = 0;
    // The digit limit also keeps `value` from overflowing. Further digits stay in the text for the
    // next step to meet.
    while (!AtEnd() && std::isdigit(Byte()) && at_ - start < maxDigits) {
      value = value * 10 + (text_[at_++] - '0');
    }
    if (at_ == start || value > max) return std::nullopt;
    return value;
  }

  // [+-]hh[:mm[:ss]] in seconds, hours up to `maxHours`.
  std::optional<std::int32_t> TakeDuration(int maxHours) {
    const bool negative = Take('-');
    if (!negative) Take('+');
    const std::optional<int> hours = TakeNumber(maxHours, 3);
    if (!hours) return std::nullopt;
    std::int32_t seconds = *hours * 3600;
    // Minutes come first, then seconds, and each may be absent: "5:30" is 18000 + 1800 = 19800.
    for (const int unit : {60, 1}) {
      if (!Take(':')) break;
      const std::optional<int> part = TakeNumber(59, 2);
      if (!part) return std::nullopt;
      seconds += *part * unit;
    }
    // The sign applies to the whole sum, so "-3:30" is -12600 and not -3 hours plus 30 minutes.
    return negative ? -seconds : seconds;
  }

 private:
  unsigned char Byte() const { return static_cast<unsigned char>(text_[at_]); }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<ZoneRule> ZoneRule::Parse(std::string_view text) {
  RuleText rule(text);
  ZoneRule parsed;
  // The string counts hours west of Greenwich; offsets here count east.
  if (!rule.TakeName()) return std::nullopt;
  const std::optional<std::int32_t> standardWest = rule.TakeDuration(24);
  if (!standardWest) return std::nullopt;
  // "CET-1" reads as -3600 west, which becomes 3600 east.
  parsed.standardOffset_ = -*standardWest;
  if (rule.AtEnd()) return parsed;

  if (!rule.TakeName()) return std::nullopt;
  // Daylight saving time is an hour ahead of standard time unless the string gives its own offset
  // before the comma.
  parsed.daylightOffset_ = parsed.standardOffset_ + 3600;
  if (!rule.Peek(',')) {
    const std::optional<std::int32_t> daylightWest = rule.TakeDuration(24);
    if (!daylightWest) return std::nullopt;
    parsed.daylightOffset_ = -*daylightWest;
  }
  for (ChangeDate* date : {&parsed.daylightStart_, &parsed.daylightEnd_}) {
    if (!rule.Take(',')) return std::nullopt;
    std::optional<int> number;
    if (rule.Take('J')) {
      date->kind = ChangeDate::Kind::kJulianWithoutLeapDay;
      number = rule.TakeNumber(365, 3);
      // An empty optional does not equal 0, so a missing number passes here and is caught by the
      // shared test below.
      if (number == 0) return std::nullopt;
      date->day = number.value_or(0);
    } else if (rule.Take('M')) {
      date->kind = ChangeDate::Kind::kMonthWeekDay;
      const std::optional<int> month = rule.TakeNumber(12, 2);
      const std::optional<int> week =
          month && rule.Take('.') ? rule.TakeNumber(5, 1) : std::nullopt;
      // Each part is read only if the one before it was, so a `number` present here means that
      // month and week are present too.
      number = week && rule.Take('.') ? rule.TakeNumber(6, 1) : std::nullopt;
      if (month == 0 || week == 0) return std::nullopt;
      date->month = month.value_or(0);
      date->week = week.value_or(0);
      date->day = number.value_or(0);
    } else {
      date->kind = ChangeDate::Kind::kDayOfYear;
      number = rule.TakeNumber(365, 3);
      date->day = number.value_or(0);
    }
    if (!number) return std::nullopt;
    // Without a "/" the change keeps its default time of 02:00.
    if (rule.Take('/')) {
      const std::optional<std::int32_t> time = rule.TakeDuration(167);
      if (!time) return std::nullopt;
      date->time = *time;
    }
  }
  // Text left over after the second date makes the whole string invalid.
  if (!rule.AtEnd()) return std::nullopt;
  return parsed;
}

std::int64_t ZoneRule::ChangeDate::LocalSecondsIn(int year) const {
  std::int64_t days = DaysFromCivil(year, 1, 1);
  switch (kind) {
    case Kind::kJulianWithoutLeapDay:
      // Day 60 is March 1 in every year.
      days += day - 1 + (IsLeapYear(year) && day >= 60 ? 1 : 0);
      break;
    case Kind::kDayOfYear:
      days += day;
      break;
    case Kind::kMonthWeekDay: {
      const std::int64_t first = DaysFromCivil(year, month, 1);
      // Takes the first such weekday of the month and adds whole weeks. For M10.5.0 in 2024,
      // October 1 is a Tuesday (2), so the first Sunday is 5 days on, October 6. Four weeks more
      // give November 3, and the loop below steps back to October 27, the last Sunday.
      std::int64_t date = first + (day - WeekdayOfDays(first) + 7) % 7 +
                          7 * (week - 1);
      while (date - first >= DaysInMonth(year, month)) date -= 7;
      days = date;
      break;
    }
  }
  return days * kSecondsPerDay + time;
}

std::int32_t ZoneRule::OffsetAt(std::int64_t utcSeconds) const {
  if (!daylightOffset_) return standardOffset_;
  const int year = CivilFromSeconds(utcSeconds + standardOffset_).year;
  // The start is given in standard time, the end in daylight saving time.
  const std::int64_t start = daylightStart_.LocalSecondsIn(year) - standardOffset_;
  const std::int64_t end = daylightEnd_.LocalSecondsIn(year) - *daylightOffset_;
  // If the start comes later in the year than the end, as south of the equator, daylight saving
  // time runs across New Year and covers both ends of the year.
  const bool daylight = start < end ? utcSeconds >= start && utcSeconds < end
                                    : utcSeconds >= start || utcSeconds < end;
  return daylight ? *daylightOffset_ : standardOffset_;
}

}  // namespace boardbook
