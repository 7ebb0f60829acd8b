// Time zones: the TZif zones and their rules against the C library's own
// reading of the same zones, the wall clock times that a zone skips or
// shows twice, and RFC 3339 texts.
#include "calendar/time_zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "calendar/civil_time.h"
#include "calendar/zone_rule.h"
#include "support/memory_env.h"
#include "text/failure.h"

namespace boardbook {
namespace {

// Sets the TZ variable of the environment for the life of the object, so
// that the C library's localtime_r reads `zone`.
class ScopedTz {
 public:
  explicit ScopedTz(const std::string& zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

std::int32_t LibraryOffsetAt(std::int64_t utcSeconds) {
  const auto time = static_cast<std::time_t>(utcSeconds);
  std::tm local{};
  localtime_r(&time, &local);
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

std::string ZoneFileBytes(const std::string& name) {
  std::ifstream file(std::string(kZoneDirectory) + "/" + name,
                     std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

constexpr std::int64_t kFrom1935 = -1104537600;  // 1935-01-01T00:00:00Z
constexpr std::int64_t kTo2191 = 6974409600;     // 2191-01-01T00:00:00Z

// `offsetAt` gives the C library's offsets for the zone TZ names from
// `from` to the last year of the message codes, at steps of a little under
// seven hours.
template <typename OffsetAt>
void ExpectLibraryOffsets(const std::string& tz, std::int64_t from,
                          OffsetAt offsetAt) {
  SCOPED_TRACE(tz);
  const ScopedTz scoped(tz);
  int mismatches = 0;
  for (std::int64_t t = from; t < kTo2191 && mismatches < 5;
       t += 6 * 3600 + 3599) {
    if (offsetAt(t) != LibraryOffsetAt(t)) {
      ADD_FAILURE() << "at " << t << ": " << offsetAt(t) << " instead of "
                    << LibraryOffsetAt(t);
      ++mismatches;
    }
  }
}

TEST(CivilTimeTest, SecondsAndDatesAgreeWithTheLibrary) {
  for (std::int64_t t = kFrom1935; t < kTo2191; t += 86400 * 3 + 3601) {
    const auto time = static_cast<std::time_t>(t);
    std::tm utc{};
    gmtime_r(&time, &utc);
    const CivilTime expected{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                             utc.tm_hour,        utc.tm_min,     utc.tm_sec};
    ASSERT_EQ(CivilFromSeconds(t), expected) << t;
    ASSERT_EQ(SecondsFromCivil(expected), t) << t;
    ASSERT_EQ(WeekdayOfDays(DaysFromCivil(expected.year, expected.month,
                                          expected.day)),
              utc.tm_wday)
        << t;
  }
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
}

TEST(ZoneRuleTest, OffsetsAgreeWithTheLibrary) {
  const char* const rules[] = {
      "CET-1CEST,M3.5.0,M10.5.0/3",        // Europe
      "EST5EDT,M3.2.0,M11.1.0",            // North America
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",  // half an hour, south
      "AEST-10AEDT,M10.1.0,M4.1.0/3",      // south: across the new year
      "IST-1GMT0,M10.5.0,M3.5.0/1",        // "winter time" below the standard
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",  // negative change times
      "XXX3YYY,J60/2,300/4",               // Julian and zero-based days
      "<+0545>-5:45",                      // no daylight saving time
      "UTC0",
  };
  for (const char* text : rules) {
    const std::optional<ZoneRule> rule = ZoneRule::Parse(text);
    ASSERT_TRUE(rule) << text;
    // The library applies a rule of TZ to the years from 1970 only; in a
    // TZif file the rule counts after the zone's last listed change.
    ExpectLibraryOffsets(text, 0,
                         [&](std::int64_t t) { return rule->OffsetAt(t); });
  }
}

// RFC 8536's rule of daylight saving time all year, which the library gets
// wrong around the new year (it takes the year of UTC).
TEST(ZoneRuleTest, DaylightSavingAllYear) {
  const std::optional<ZoneRule> rule = ZoneRule::Parse("EST5EDT,0/0,J365/25");
  ASSERT_TRUE(rule);
  for (const CivilTime utc : {CivilTime{2024, 1, 1, 3, 0, 0},
                              CivilTime{2024, 1, 1, 6, 0, 0},
                              CivilTime{2024, 7, 1, 0, 0, 0},
                              CivilTime{2024, 12, 31, 23, 0, 0}}) {
    EXPECT_EQ(rule->OffsetAt(SecondsFromCivil(utc)), -4 * 3600)
        << utc.month << "-" << utc.day << " " << utc.hour;
  }
}

TEST(ZoneRuleTest, MalformedRulesAreRefused) {
  for (const char* text :
       {"", "CET", "C-1", "CET-", "CET-1CEST", "CET-1CEST,M3.5.0",
        "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0",
        "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,M10.5.0",
        "CET-1CEST,366,M10.5.0", "CET-1CEST,M3.5.0/168,M10.5.0",
        "CET-1:60", "<+1>-1", "CET-1CEST,M3.5.0,M10.5.0 ", "CET-25"}) {
    EXPECT_FALSE(ZoneRule::Parse(text)) << text;
  }
}

TEST(TimeZoneTest, TzifZonesAgreeWithTheLibrary) {
  // Daylight saving in both hemispheres, half an hour of it (Lord Howe),
  // one below the standard time (Dublin), a day skipped (Apia), offsets
  // that are no whole hours and changes after 2037, where the rule at the
  // end of the file takes over.
  for (const char* name :
       {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
        "Europe/Dublin", "Pacific/Apia", "America/Sao_Paulo", "Asia/Kolkata",
        "Africa/Monrovia", "Antarctica/Troll", "Etc/UTC"}) {
    const std::string bytes = ZoneFileBytes(name);
    ASSERT_FALSE(bytes.empty()) << name << " is not installed (tzdata)";
    const std::unique_ptr<TimeZone> zone = ParseTimeZone(bytes, name);
    ExpectLibraryOffsets(std::string(":") + name, kFrom1935,
                         [&](std::int64_t t) { return zone->OffsetAt(t); });
  }
}

// The RFC 3339 text of the wall clock time `local` in `zone`.
std::string Rfc3339Of(const TimeZone& zone, const CivilTime& local) {
  return Rfc3339Text(ResolveLocalTime(zone, local));
}

struct ResolveCase {
  const char* zone;
  CivilTime local;
  const char* rfc3339;
};

const ResolveCase kResolveCases[] = {
    {"Europe/Berlin", {2024, 1, 15, 12, 0, 0}, "2024-01-15T12:00:00+01:00"},
    {"Europe/Berlin", {2024, 7, 15, 12, 0, 0}, "2024-07-15T12:00:00+02:00"},
    // Put forward from 02:00 to 03:00 on 31 March 2024: the last second
    // before, a skipped time (taken as late as the skip), the first after.
    {"Europe/Berlin", {2024, 3, 31, 1, 59, 56}, "2024-03-31T01:59:56+01:00"},
    {"Europe/Berlin", {2024, 3, 31, 2, 0, 0}, "2024-03-31T03:00:00+02:00"},
    {"Europe/Berlin", {2024, 3, 31, 2, 30, 0}, "2024-03-31T03:30:00+02:00"},
    {"Europe/Berlin", {2024, 3, 31, 3, 0, 0}, "2024-03-31T03:00:00+02:00"},
    // Put back from 03:00 to 02:00 on 27 October 2024: 02:00 to 02:59:59
    // come twice and are taken the first time, in summer time.
    {"Europe/Berlin", {2024, 10, 27, 1, 59, 56}, "2024-10-27T01:59:56+02:00"},
    {"Europe/Berlin", {2024, 10, 27, 2, 30, 0}, "2024-10-27T02:30:00+02:00"},
    {"Europe/Berlin", {2024, 10, 27, 3, 0, 0}, "2024-10-27T03:00:00+01:00"},
    // Years after the file's last change: its closing rule.
    {"Europe/Berlin", {2150, 7, 1, 0, 0, 0}, "2150-07-01T00:00:00+02:00"},
    {"America/New_York", {2024, 11, 3, 1, 30, 0}, "2024-11-03T01:30:00-04:00"},
    {"America/New_York", {2024, 3, 10, 2, 30, 0}, "2024-03-10T03:30:00-04:00"},
    // Half an hour forward, from 02:00 to 02:30.
    {"Australia/Lord_Howe", {2024, 10, 6, 2, 15, 0}, "2024-10-06T02:45:00+11:00"},
    {"Asia/Kolkata", {2024, 5, 1, 8, 0, 0}, "2024-05-01T08:00:00+05:30"},
    // 30 December 2011 never happened in Apia.
    {"Pacific/Apia", {2011, 12, 30, 12, 0, 0}, "2011-12-31T12:00:00+14:00"},
    {"Etc/UTC", {1999, 12, 31, 23, 59, 56}, "1999-12-31T23:59:56+00:00"},
    // -00:44:30 until 1972, not a whole number of minutes: written in UTC.
    {"Africa/Monrovia", {1970, 6, 1, 12, 0, 0}, "1970-06-01T12:44:30Z"},
};

TEST(TimeZoneTest, WallClockTimesResolveToTheirInstant) {
  for (const ResolveCase& c : kResolveCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.rfc3339);
    const std::unique_ptr<TimeZone> zone =
        ParseTimeZone(ZoneFileBytes(c.zone), c.zone);
    EXPECT_EQ(Rfc3339Of(*zone, c.local), c.rfc3339);
  }
}

TEST(TimeZoneTest, TheLocalZoneIsTheOneOfTheEnvironment) {
  for (const ResolveCase& c : kResolveCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.rfc3339);
    const ScopedTz scoped(c.zone);
    EXPECT_EQ(Rfc3339Of(*HostLocalTimeZone(), c.local), c.rfc3339);
  }
}

TEST(TimeZoneTest, NamedZonesAreReadFromTheZoneDirectory) {
  testing::MemoryEnv env;
  const std::string dir = std::string(kZoneDirectory) + "/";
  env.files[dir + "Europe/Berlin"] = ZoneFileBytes("Europe/Berlin");
  // A version 1 file of one local time type and one leap second, as the
  // right/ zones have them.
  std::string leapSeconds("TZif\0", 5);
  leapSeconds += std::string(15, '\0');
  for (const char count : {0, 0, 1, 0, 1, 4}) {  // ut, std, leap, time, type, chars
    leapSeconds += std::string(3, '\0') + count;
  }
  leapSeconds += std::string(6, '\0') + std::string("UTC\0", 4) +
                 std::string(8, '\x01');
  env.files[dir + "right/Etc/UTC"] = leapSeconds;
  env.files[dir + "zone.tab"] = "# tz zone descriptions\n";
  env.files[dir + "Cut/Short"] = ZoneFileBytes("Europe/Berlin").substr(0, 60);
  const std::unique_ptr<TimeZone> berlin =
      LoadNamedTimeZone(env, "Europe/Berlin");
  EXPECT_EQ(Rfc3339Of(*berlin, {2024, 7, 1, 0, 0, 0}),
            "2024-07-01T00:00:00+02:00");
  EXPECT_EQ(env.openFiles(), 0);

  struct Case {
    const char* name;
    const char* report;
  };
  const Case cases[] = {
      {"", "no time zone is named (such as Europe/Berlin)"},
      {"Mars/Olympus", "time zone Mars/Olympus is not in /usr/share/zoneinfo"},
      {"zone.tab", "time zone zone.tab is not a TZif file (no TZif header)"},
      {"Cut/Short", "time zone Cut/Short is not a TZif file (it ends early)"},
      {"right/Etc/UTC",
       "time zone right/Etc/UTC counts leap seconds, which the times of a "
       "feed do not (name it without right/)"},
      {"../../etc/passwd",
       "time zone ../../etc/passwd is not named like a zone of the tz "
       "database (Europe/Berlin)"},
      {"/etc/localtime",
       "time zone /etc/localtime is not named like a zone of the tz database "
       "(Europe/Berlin)"},
      {"Europe//Berlin",
       "time zone Europe//Berlin is not named like a zone of the tz database "
       "(Europe/Berlin)"},
      {"Europe/Berlin ",
       "time zone Europe/Berlin  holds a byte other than letters, digits and "
       "/_-+. at byte 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      LoadNamedTimeZone(env, c.name);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::kInvalidArgument);
      EXPECT_STREQ(failure.what(), c.report);
    }
    EXPECT_EQ(env.openFiles(), 0);
  }
}

}  // namespace
}  // namespace boardbook
