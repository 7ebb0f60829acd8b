// The choice of a feed's messages: the newest of a board's list, or of the
// whole mailbox, taken one message at a time as the lists are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/message_date.h"
#include "page/list_columns.h"
#include "calendar/civil_time.h"

namespace boardbook {

// A message that a feed may hold.
struct FeedMessage {
  // The key of its decoded date and time, in their order (see
  // NewestMessages::TimeKeyOf).
  std::uint64_t timeKey = 0;
  CivilTime time;  // the decoded date and time
  // Its list line, up to the end of its last column.
  std::array<char, kListLineShownLength> lineBytes;
  std::uint8_t lineLength = 0;
  std::string_view line() const { return {lineBytes.data(), lineLength}; }
  // Set for the mailbox's feed (see OfferBoardsNewest); empty in a board's.
  std::string board;          // the board's path as the board index names it
  std::string linkDirectory;  // its directory as on disk
};

// Keeps the `capacity` newest of the messages offered. It holds at most
// twice `capacity` messages, whatever the number offered.
class NewestMessages {
 public:
  // Requires a capacity of at least 1.
  explicit NewestMessages(std::size_t capacity);

  // Offers the list line `line`, the next one of its list. A line whose
  // message code is no real date and time (MessageDateTime) is left out
  // and counted in undated().
  // Performance-critical (once per message with feeds); please benchmark
  // any changes. Inline up to the choice, which most lines of a long list
  // in no order do not reach, with the key of the code's values as they
  // are: 1.11 to 1.06 times a first run without feeds over the list of
  // 1,000,000 lines (bench/run.sh, feeds).
  void OfferLine(std::string_view line) {
    ++offered_;
    CodeValues values;
    if (!ReadRealCodeValues(line, values)) {
      ++undated_;
      return;
    }
    const std::uint64_t timeKey = TimeKeyOf(values);
    if (MayBeNewest(timeKey)) KeepLine(line, CodeDateTime(values), timeKey);
  }

  // Offers the messages that a board's NewestMessages chose, newest first
  // as TakeNewest gives them, for the mailbox's feed: each then names
  // `board`, the board's path as the board index names it, and
  // `linkDirectory`, its directory as on disk. The board comes after the
  // boards offered before it.
  void OfferBoardsNewest(std::vector<FeedMessage> newestFirst,
                         std::string_view board,
                         std::string_view linkDirectory);

  // The number of lines left out for a message code that is no real date
  // and time.
  std::uint64_t undated() const { return undated_; }

  // The number of messages held now, for the bound of the memory taken.
  std::size_t held() const { return held_; }

  // The newest messages offered, at most `capacity` of them, newest first.
  // Leaves nothing held; undated() stays.
  std::vector<FeedMessage> TakeNewest();

  // Drops what is held and counted, for the messages of another list; the
  // room stays.
  void StartOver();

 private:
  // A message's place in the order, and where it is.
  struct Rank {
    std::uint64_t timeKey;
    std::uint64_t offerOrder;
    std::uint32_t slot;  // in messages_
  };
  // A key that orders the dates and times of real code values as the
  // calendar does, worked out without a division: one field after the
  // other, each in bits of its own. The minute and second need not be
  // worked out: the half minute, then the quarter second, which counts 15
  // more for an odd minute, are in their order.
  static std::uint64_t TimeKeyOf(const CodeValues& values) {
    return static_cast<std::uint64_t>(values.year) << 26 |
           static_cast<std::uint64_t>(values.month) << 22 |
           static_cast<std::uint64_t>(values.day) << 17 |
           static_cast<std::uint64_t>(values.hour) << 12 |
           static_cast<std::uint64_t>(values.halfMinute) << 6 |
           static_cast<std::uint64_t>(values.quarterSecond);
  }
  static bool Newer(const Rank& a, const Rank& b) {
    return a.timeKey != b.timeKey ? a.timeKey > b.timeKey
                                  : a.offerOrder > b.offerOrder;
  }

  // Whether a message of `timeKey`, offered now, may be among the newest.
  bool MayBeNewest(std::uint64_t timeKey) const {
    // Offered last, it is newer than a kept message of the same time.
    return !full_ || timeKey >= oldestKeptTimeKey_;
  }
  // Keeps the list line `line` of `time`, offered now.
  void KeepLine(std::string_view line, const CivilTime& time,
                std::uint64_t timeKey);
  // The message to fill for the one offered now, of `timeKey`, making room
  // when every one is taken.
  FeedMessage& NextMessage(std::uint64_t timeKey);
  // Keeps the `capacity_` newest of the messages held.
  void KeepNewest();

  std::size_t capacity_;
  std::vector<FeedMessage> messages_;
  // The first `held_` are the ranks of the messages held; those after them
  // name the slots of messages_ that are free. Only the ranks move.
  std::vector<Rank> ranks_;
  std::size_t held_ = 0;
  // Once `capacity_` are kept: the time of the oldest of them, which an
  // offered message must reach to be held.
  bool full_ = false;
  std::uint64_t oldestKeptTimeKey_ = 0;
  std::uint64_t offered_ = 0;
  std::uint64_t undated_ = 0;
};

// The warning of the board `boardPath` whose `undated` messages, at least
// one, are left out of the feeds: "board ALL: 2 messages left out of the
// feeds: their message codes are no real date and time".
std::string UndatedWarning(std::string_view boardPath, std::uint64_t undated);

}  // namespace boardbook
