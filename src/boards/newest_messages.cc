#include "boards/newest_messages.h"

#include <algorithm>
#include <utility>

#include "boards/message_date.h"
#include "page/list_columns.h"

namespace boardbook {
namespace {

// A key that orders dates and times as the calendar does, worked out
// without a division: one field after the other, each in bits of its own.
std::uint64_t TimeKeyOf(const CivilTime& time) {
  return static_cast<std::uint64_t>(time.year) << 26 |
         static_cast<std::uint64_t>(time.month) << 22 |
         static_cast<std::uint64_t>(time.day) << 17 |
         static_cast<std::uint64_t>(time.hour) << 12 |
         static_cast<std::uint64_t>(time.minute) << 6 |
         static_cast<std::uint64_t>(time.second);
}

bool Newer(const FeedMessage& a, const FeedMessage& b) {
  return a.NewerThan(b);
}

}  // namespace

NewestMessages::NewestMessages(std::size_t capacity)
    : capacity_(capacity), messages_(2 * capacity) {}

FeedMessage& NewestMessages::NextMessage() {
  if (held_ == messages_.size()) KeepNewest();
  return messages_[held_++];
}

// Performance-critical with feeds; please benchmark any changes. Twice the
// room of the messages kept, and the newest chosen once it is used up,
// rather than a heap of `capacity` messages: a list in the order of its
// dates, whose every line is newer than all before it, costs one copy of
// the line per line and one selection per `capacity` lines, not a heap's
// exchanges per line (BM_ChooseNewestMessages).
void NewestMessages::KeepNewest() {
  const auto kept = messages_.begin() + static_cast<std::ptrdiff_t>(capacity_);
  std::nth_element(messages_.begin(), kept - 1,
                   messages_.begin() + static_cast<std::ptrdiff_t>(held_),
                   Newer);
  held_ = std::min(held_, capacity_);
  oldestKept_.timeKey = messages_[capacity_ - 1].timeKey;
  oldestKept_.offerOrder = messages_[capacity_ - 1].offerOrder;
  full_ = true;
}

void NewestMessages::OfferLine(std::string_view line) {
  ++offered_;
  const std::optional<CivilTime> time = MessageDateTime(line);
  if (!time) {
    ++undated_;
    return;
  }
  const std::uint64_t timeKey = TimeKeyOf(*time);
  // Offered last, it is newer than a kept message of the same time.
  if (full_ && timeKey < oldestKept_.timeKey) return;
  FeedMessage& message = NextMessage();
  message.timeKey = timeKey;
  message.offerOrder = offered_;
  message.time = *time;
  message.line.assign(line.substr(0, kListLineShownLength));
}

void NewestMessages::OfferBoardsNewest(std::vector<FeedMessage> newestFirst,
                                       std::string_view board,
                                       std::string_view linkDirectory) {
  // Oldest first, so that a later line of the list comes later here too.
  for (auto offered = newestFirst.rbegin(); offered != newestFirst.rend();
       ++offered) {
    ++offered_;
    if (full_ && offered->timeKey < oldestKept_.timeKey) continue;
    FeedMessage& message = NextMessage();
    message = std::move(*offered);
    message.offerOrder = offered_;
    message.board = board;
    message.linkDirectory = linkDirectory;
  }
}

std::vector<FeedMessage> NewestMessages::TakeNewest() {
  if (held_ > capacity_) KeepNewest();
  std::vector<FeedMessage> newest(
      std::make_move_iterator(messages_.begin()),
      std::make_move_iterator(messages_.begin() +
                              static_cast<std::ptrdiff_t>(held_)));
  std::sort(newest.begin(), newest.end(), Newer);
  held_ = 0;
  full_ = false;
  return newest;
}

}  // namespace boardbook
