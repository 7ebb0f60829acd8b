// A zone's rule for the years after its listed changes: the POSIX TZ string
// at the end of a TZif file ("CET-1CEST,M3.5.0,M10.5.0/3"), with the
// extensions of RFC 8536 (rule times from -167 to 167 hours).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace boardbook {

class ZoneRule {
 public:
  // The rule of `text`, or nullopt when it is not a TZ string of that form.
  // A daylight saving time without its ",start,end" dates is not accepted.
  static std::optional<ZoneRule> Parse(std::string_view text);

  // The offset from UTC in seconds, east positive, in force at
  // `utcSeconds` (seconds since 1970-01-01 00:00:00 UTC).
  std::int32_t OffsetAt(std::int64_t utcSeconds) const;

 private:
  // A date of the rule: Jn, n or Mm.w.d, and the local time of day of the
  // change, in seconds.
  struct ChangeDate {
    enum class Kind { kJulianWithoutLeapDay, kDayOfYear, kMonthWeekDay };
    Kind kind = Kind::kMonthWeekDay;
    int day = 0;  // Jn: 1-365; n: 0-365; M: the weekday, 0 for Sunday
    int month = 0;
    int week = 0;  // 1-5, 5 for the last
    std::int32_t time = 2 * 3600;

    // Seconds from 1970-01-01 to the change in `year`, in the local time
    // that counts before it.
    std::int64_t LocalSecondsIn(int year) const;
  };

  std::int32_t standardOffset_ = 0;
  std::optional<std::int32_t> daylightOffset_;
  ChangeDate daylightStart_;
  ChangeDate daylightEnd_;
};

}  // namespace boardbook
