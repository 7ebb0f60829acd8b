/*
 * Finds a zone's offset from UTC, either from TZif bytes parsed once or by asking the C library,
 * and uses it to turn wall clock times into instants and instants into text. LoadNamedTimeZone
 * checks the name, reads the file and hands its bytes to TzifZone, which keeps sorted change
 * times, the offset that starts at each, and an optional rule for later times. ResolveLocalTime
 * relies on OffsetAt alone, so it treats both kinds of zone alike, and PutRfc3339 writes the
 * instant and offset it returns.
 */
#include "calendar/time_zone.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include "calendar/zone_rule.h"
#include "text/failure.h"

namespace boardbook {
namespace {

// A TZif file is a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxZoneFileSize = 1 << 20;

// Throws the failure of the zone `name`, which `fault` describes ("is not
// in ...").
[[noreturn]] void ThrowZoneFault(std::string_view name,
                                 const std::string& fault) {
  throw Failure(FailureNumber::kInvalidArgument,
                "time zone " + std::string(name) + " " + fault);
}

// Reads the big-endian fields of a TZif file, failing past its end.
class TzifReader {
 public:
  TzifReader(std::string_view bytes, std::string_view name)
      : bytes_(bytes), name_(name) {}

  std::string_view Take(std::uint64_t count) {
    // `at_` never passes the end, so this subtraction cannot wrap; adding a huge `count` to `at_`
    // could.
    if (count > bytes_.size() - at_) Fault("it ends early");
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }
  std::int64_t Signed(std::size_t size) {
    const std::string_view field = Take(size);
    std::uint64_t value = 0;
    for (const char byte : field) {
      value = value << 8 | static_cast<unsigned char>(byte);
    }
    // The 4-byte field FF FF F1 F0 has its top bit set, so the upper 32 bits are filled with ones
    // and the result is -3600. Eight-byte fields skip this, since a shift by 64 bits is undefined.
    if (size < 8 && (value >> (8 * size - 1)) != 0) {
      value |= ~std::uint64_t{0} << (8 * size);  // the sign, extended
    }
    return static_cast<std::int64_t>(value);
  }
  // The cast drops the sign that Signed extended, so a count of 2^31 or more stays positive.
  std::uint32_t Count() { return static_cast<std::uint32_t>(Signed(4)); }
  std::string_view Rest() { return Take(bytes_.size() - at_); }

  [[noreturn]] void Fault(const std::string& what) const {
    ThrowZoneFault(name_, "is not a TZif file (" + what + ")");
  }

 private:
  std::string_view bytes_;
  std::string_view name_;
  std::size_t at_ = 0;
};

// The counts of a TZif header (RFC 8536 section 3.1).
struct TzifCounts {
  char version;
  std::uint32_t isUt, isStd, leap, time, type, chars;

  static TzifCounts Read(TzifReader& reader) {
    if (reader.Take(4) != "TZif") reader.Fault("no TZif header");
    TzifCounts counts{};
    counts.version = reader.Take(1)[0];
    reader.Take(15);
    // The list follows the order of the fields in the file; reordering it would swap the counts.
    for (std::uint32_t* count : {&counts.isUt, &counts.isStd, &counts.leap,
                                 &counts.time, &counts.type, &counts.chars}) {
      *count = reader.Count();
    }
    return counts;
  }

  // The size of the data block whose times take `timeSize` bytes.
  std::uint64_t BlockSize(std::uint64_t timeSize) const {
    // A change takes its time and a one-byte type index, a type six bytes, a leap second its time
    // and a four-byte correction. With 2 changes, 3 types, 8 abbreviation bytes and 4-byte times
    // that is 10 + 18 + 8 = 36. The products are taken in 64 bits so that large counts do not
    // wrap.
    return std::uint64_t{time} * (timeSize + 1) + std::uint64_t{type} * 6 +
           chars + std::uint64_t{leap} * (timeSize + 4) + isStd + isUt;
  }
};

// A zone that is complete once constructed: it keeps neither `bytes` nor `name`, so the caller may
// release both.
class TzifZone final : public TimeZone {
 public:
  TzifZone(std::string_view bytes, std::string_view name) {
    TzifReader reader(bytes, name);
    TzifCounts counts = TzifCounts::Read(reader);
    std::size_t timeSize = 4;
    if (counts.version != '\0') {
      // Version 2 and later repeat the data with 64-bit times, then the
      // rule for the times after the last change.
      reader.Take(counts.BlockSize(4));
      // The second header's counts replace the first's, so the checks below apply to the block
      // that is really read.
      counts = TzifCounts::Read(reader);
      timeSize = 8;
    }
    if (counts.leap != 0) {
      ThrowZoneFault(name,
                     "counts leap seconds, which the times of a feed do not "
                     "(name it without right/)");
    }
    // The first type's offset is read below even when no change is listed.
    if (counts.type == 0) reader.Fault("no local time type");
    transitions_.reserve(counts.time);
    for (std::uint32_t i = 0; i < counts.time; ++i) {
      transitions_.push_back(reader.Signed(timeSize));
      // OffsetAt searches the times by halves, which needs them in rising order; equal times are
      // refused too.
      if (i > 0 && transitions_[i] <= transitions_[i - 1]) {
        reader.Fault("its changes are not in order");
      }
    }
    std::vector<std::uint8_t> typeIndices;
    for (const char index : reader.Take(counts.time)) {
      // This keeps the lookup in `typeOffsets` below within range. The indices are stored for now
      // because the types come after them in the file.
      if (static_cast<unsigned char>(index) >= counts.type) {
        reader.Fault("a change to a local time type it does not have");
      }
      typeIndices.push_back(static_cast<unsigned char>(index));
    }
    std::vector<std::int32_t> typeOffsets;
    for (std::uint32_t i = 0; i < counts.type; ++i) {
      typeOffsets.push_back(static_cast<std::int32_t>(reader.Signed(4)));
      reader.Take(2);  // whether it is daylight saving time, its abbreviation
    }
    // The first type serves the times before the first change, and all times when there is neither
    // a change nor a rule.
    initialOffset_ = typeOffsets[0];
    for (const std::uint8_t index : typeIndices) {
      offsets_.push_back(typeOffsets[index]);
    }
    // No leap second records are skipped here, as their count is known to be zero by now.
    reader.Take(std::uint64_t{counts.chars} + counts.isStd + counts.isUt);
    if (timeSize == 8) {
      const std::string_view footer = reader.Rest();
      // The rule stands between two newlines. Without the size test a single newline would pass as
      // both of them.
      if (footer.size() < 2 || footer.front() != '\n' || footer.back() != '\n') {
        reader.Fault("no rule after the changes");
      }
      const std::string_view ruleText = footer.substr(1, footer.size() - 2);
      // An empty rule leaves `rule_` unset, and the last change's offset then holds for all later
      // times.
      if (!ruleText.empty()) {
        rule_ = ZoneRule::Parse(ruleText);
        if (!rule_) reader.Fault("a rule it cannot read: " + std::string(ruleText));
      }
    }
  }

  std::int32_t OffsetAt(std::int64_t utcSeconds) const override {
    // The rule takes over at the very second of the last change, and covers all times when no
    // change is listed.
    if (rule_ && (transitions_.empty() || utcSeconds >= transitions_.back())) {
      return rule_->OffsetAt(utcSeconds);
    }
    // Finds the first change later than `utcSeconds`; the one before it is in force. With changes
    // at 100 and 200, both 100 and 150 find index 1 and so use `offsets_[0]`.
    const auto after =
        std::upper_bound(transitions_.begin(), transitions_.end(), utcSeconds);
    if (after == transitions_.begin()) return initialOffset_;
    return offsets_[static_cast<std::size_t>(after - transitions_.begin()) - 1];
  }

 private:
  std::vector<std::int64_t> transitions_;  // in order
  std::vector<std::int32_t> offsets_;      // from each change on
  std::int32_t initialOffset_ = 0;         // before the first change
  std::optional<ZoneRule> rule_;           // after the last change
};

class HostLocalZone final : public TimeZone {
 public:
  std::int32_t OffsetAt(std::int64_t utcSeconds) const override {
    const auto time = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    // localtime_r fails when the year does not fit its field; such a time counts as UTC.
    if (localtime_r(&time, &local) == nullptr) return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
  }
};

// Why `name` cannot name a zone of the tz database ("holds ..."), or an
// empty text when it can.
std::string ZoneNameFault(std::string_view name) {
  constexpr std::string_view kZoneBytes =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_-+.";
  const std::size_t bad = name.find_first_not_of(kZoneBytes);
  if (bad != std::string_view::npos) {
    // Positions are counted from 1 in the message: the blank in "a b" is at byte 2.
    return "holds a byte other than letters, digits and /_-+. at byte " +
           std::to_string(bad + 1);
  }
  std::size_t start = 0;
  while (true) {
    // `min` turns a missing slash into the end of the name, so the last component is tested like
    // the others. "/x", "a//b" and "a/" each yield an empty component, and refusing ".." keeps
    // steps upward out of the path built from the name.
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view component = name.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") {
      return "is not named like a zone of the tz database (Europe/Berlin)";
    }
    if (end == name.size()) return "";
    start = end + 1;
  }
}

}  // namespace

std::unique_ptr<TimeZone> ParseTimeZone(std::string_view bytes,
                                        std::string_view name) {
  return std::make_unique<TzifZone>(bytes, name);
}

std::unique_ptr<TimeZone> LoadNamedTimeZone(Env& env, std::string_view name) {
  if (name.empty()) {
    throw Failure(FailureNumber::kInvalidArgument,
                  "no time zone is named (such as Europe/Berlin)");
  }
  const std::string fault = ZoneNameFault(name);
  if (!fault.empty()) ThrowZoneFault(name, fault);
  const std::string path = std::string(kZoneDirectory) + "/" + std::string(name);
  std::string bytes;
  try {
    const std::unique_ptr<ReadableFile> file = env.OpenHostFile(path);
    if (!file) ThrowZoneFault(name, "is not in " + std::string(kZoneDirectory));
    char buffer[4096];
    while (const std::size_t count = file->Read(buffer, sizeof buffer)) {
      bytes.append(buffer, count);
      // Reading stops in the first block that passes the limit, so an endless file does not fill
      // memory; the size is reported after the try block.
      if (bytes.size() > kMaxZoneFileSize) break;
    }
  } catch (const Failure& failure) {
    // Failures from ThrowZoneFault above already name the zone and pass unchanged. Failures with
    // another number get the zone's name in front and this number instead.
    if (failure.number() == FailureNumber::kInvalidArgument) throw;
    throw Failure(FailureNumber::kInvalidArgument,
                  "time zone " + std::string(name) + ": " + failure.what());
  }
  if (bytes.size() > kMaxZoneFileSize) {
    ThrowZoneFault(name, "is not a TZif file (" + path + " is too large)");
  }
  return ParseTimeZone(bytes, name);
}

std::unique_ptr<TimeZone> HostLocalTimeZone() {
  return std::make_unique<HostLocalZone>();
}

// Subtracts each of two candidate offsets from the wall time and keeps an instant at which the
// zone really has that offset.
ZonedTime ResolveLocalTime(const TimeZone& zone, const CivilTime& local) {
  const std::int64_t wallSeconds = SecondsFromCivil(local);
  // The offsets a day before and a day after: no zone has changed its
  // clocks twice within two days, and no offset exceeds a day.
  const std::int32_t before = zone.OffsetAt(wallSeconds - kSecondsPerDay);
  const std::int32_t after = zone.OffsetAt(wallSeconds + kSecondsPerDay);
  const std::int64_t atBefore = wallSeconds - before;
  const std::int64_t atAfter = wallSeconds - after;
  // When clocks go back from 03:00 (+2) to 02:00 (+1), 02:30 gives 00:30 and 01:30 UTC. Both hold,
  // and the earlier is taken. When they go forward from 02:00 (+1) to 03:00 (+2), it gives 01:30
  // and 00:30 UTC. Neither holds, and 01:30 UTC stays.
  const bool beforeHolds = zone.OffsetAt(atBefore) == before;
  const bool afterHolds = zone.OffsetAt(atAfter) == after;
  std::int64_t utc = atBefore;  // also a skipped time's
  if (beforeHolds && afterHolds) {
    utc = std::min(atBefore, atAfter);
  } else if (afterHolds) {
    utc = atAfter;
  }
  // The offset is asked for again because at a skipped time it differs from `before`.
  return {utc, zone.OffsetAt(utc)};
}

char* PutRfc3339(const ZonedTime& time, char* out) {
  const bool wholeMinutes = time.offset % 60 == 0;
  // With offset 0 the fields below come out in UTC, as the "Z" at the end requires.
  const std::int32_t offset = wholeMinutes ? time.offset : 0;
  const CivilTime local = CivilFromSeconds(time.utcSeconds + offset);
  // Fills the digits from the right, so short values get leading zeros, then moves `out` past
  // them. A value with more digits than asked for would lose its leading ones.
  const auto put = [&out](int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    out += digits;
  };
  put(local.year, 4);
  *out++ = '-';
  put(local.month, 2);
  *out++ = '-';
  put(local.day, 2);
  *out++ = 'T';
  put(local.hour, 2);
  *out++ = ':';
  put(local.minute, 2);
  *out++ = ':';
  put(local.second, 2);
  if (!wholeMinutes) {
    *out++ = 'Z';
    return out;
  }
  // The sign is written apart from the digits, so the minutes are made positive first: -12600
  // gives 210, written as "-03:30".
  const std::int32_t minutes = offset < 0 ? -offset / 60 : offset / 60;
  *out++ = offset < 0 ? '-' : '+';
  put(minutes / 60, 2);
  *out++ = ':';
  put(minutes % 60, 2);
  return out;
}

std::string Rfc3339Text(const ZonedTime& time) {
  char text[kRfc3339Room];
  // PutRfc3339 adds no terminating zero, so the returned end sets the length. The longest text has
  // 10 characters of date, "T", 8 of time and 6 of offset, which fills the 25 exactly.
  return std::string(text, PutRfc3339(time, text));
}

}  // namespace boardbook
