// Time zones: the offset from UTC of a zone of the tz database, read from
// its TZif file (RFC 8536), or of the host's local zone, and the instant
// that a wall clock's date and time stand for there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "calendar/civil_time.h"
#include "text/env.h"

namespace boardbook {

// Where the tz database's zones lie, each in a file named like the zone.
inline constexpr std::string_view kZoneDirectory = "/usr/share/zoneinfo";

class TimeZone {
 public:
  virtual ~TimeZone() = default;

  // The offset from UTC in seconds, east positive, in force at
  // `utcSeconds`, seconds since 1970-01-01 00:00:00 UTC without leap
  // seconds.
  virtual std::int32_t OffsetAt(std::int64_t utcSeconds) const = 0;
};

// The zone `name` of the tz database ("Europe/Berlin"), read through `env`
// from kZoneDirectory. Throws Failure 5 with the reason when the name is not
// one of a zone (empty, a blank, a byte other than letters, digits and
// "/_-+.", a name that begins with "/" or holds an empty, "." or ".."
// component), when there is no such file or it cannot be read, or when it
// is not a TZif file or counts leap seconds (the "right/" zones). Nothing is
// open when it returns.
std::unique_ptr<TimeZone> LoadNamedTimeZone(Env& env, std::string_view name);

// The zone of TZif file content `bytes`; `name` is the zone's, for reports.
// Throws Failure 5 as LoadNamedTimeZone does for the content.
std::unique_ptr<TimeZone> ParseTimeZone(std::string_view bytes,
                                        std::string_view name);

// The host's local zone, as the C library's localtime_r sees it: the TZ
// variable of the environment, else /etc/localtime, else UTC.
std::unique_ptr<TimeZone> HostLocalTimeZone();

// An instant, with the offset from UTC of its zone at that instant.
struct ZonedTime {
  std::int64_t utcSeconds;
  std::int32_t offset;  // seconds east of UTC
};

// The instant that the wall clock time `local` stands for in `zone`. A
// time that the zone's clocks showed twice, when they were put back, is
// taken at its first instant, before the change (the earlier of the two).
// A time that they skipped, when they were put forward, is taken as late
// as the skip: at the offset in force before the change, so 02:30 on a
// day whose clocks went from 02:00 to 03:00 is the instant of 03:30 after
// it.
ZonedTime ResolveLocalTime(const TimeZone& zone, const CivilTime& local);

// The room that PutRfc3339 needs.
inline constexpr std::size_t kRfc3339Room = 25;

// Puts `time` as an RFC 3339 date and time at `out` and returns its end:
// the local date and time of its offset and the offset,
// "2024-03-31T03:30:00+02:00", or "+00:00" for UTC. An offset that is not
// a whole number of minutes, which RFC 3339 cannot write (some zones had
// such an offset before 1973), is written as the instant in UTC with "Z".
// Requires a year of 0 to 9999.
char* PutRfc3339(const ZonedTime& time, char* out);

// The same as a string.
std::string Rfc3339Text(const ZonedTime& time);

}  // namespace boardbook
