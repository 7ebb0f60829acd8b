#include "boards/newest_messages.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "page/list_columns.h"

namespace boardbook {

NewestMessages::NewestMessages(std::size_t capacity)
    : capacity_(capacity), messages_(2 * capacity), ranks_(2 * capacity) {
  for (std::size_t i = 0; i < ranks_.size(); ++i) {
    ranks_[i].slot = static_cast<std::uint32_t>(i);
  }
}

FeedMessage& NewestMessages::NextMessage(std::uint64_t timeKey) {
  if (held_ == ranks_.size()) KeepNewest();
  Rank& rank = ranks_[held_++];
  rank.timeKey = timeKey;
  rank.offerOrder = offered_;
  FeedMessage& message = messages_[rank.slot];
  message.timeKey = timeKey;
  return message;
}

// Performance-critical with feeds; please benchmark any changes. Room for
// twice the messages kept, and the newest chosen among the ranks alone once
// it is used up, rather than a heap of `capacity` messages: a list in the
// order of its dates, whose every line is newer than all before it, costs
// one copy of the line per line and one selection per `capacity` lines.
// Selecting the ranks rather than the messages themselves: 25.5 to 17.8 ns
// per line (BM_ChooseNewestMessages/date_order).
void NewestMessages::KeepNewest() {
  const auto kept = ranks_.begin() + static_cast<std::ptrdiff_t>(capacity_);
  std::nth_element(ranks_.begin(), kept - 1,
                   ranks_.begin() + static_cast<std::ptrdiff_t>(held_), Newer);
  held_ = std::min(held_, capacity_);
  oldestKeptTimeKey_ = ranks_[capacity_ - 1].timeKey;
  full_ = true;
}

void NewestMessages::KeepLine(std::string_view line, const CivilTime& time,
                              std::uint64_t timeKey) {
  FeedMessage& message = NextMessage(timeKey);
  message.time = time;
  // A line that reaches its last column, as real list lines do, is copied
  // with its length known here: 16.8 to 12.0 ns per line against
  // std::string::assign (BM_ChooseNewestMessages/date_order).
  if (line.size() >= kListLineShownLength) {
    std::memcpy(message.lineBytes.data(), line.data(), kListLineShownLength);
    message.lineLength = kListLineShownLength;
  } else {
    std::memcpy(message.lineBytes.data(), line.data(), line.size());
    message.lineLength = static_cast<std::uint8_t>(line.size());
  }
}

void NewestMessages::OfferBoardsNewest(std::vector<FeedMessage> newestFirst,
                                       std::string_view board,
                                       std::string_view linkDirectory) {
  // Oldest first, so that a later line of the list comes later here too.
  for (auto offered = newestFirst.rbegin(); offered != newestFirst.rend();
       ++offered) {
    ++offered_;
    if (!MayBeNewest(offered->timeKey)) continue;
    FeedMessage& message = NextMessage(offered->timeKey);
    message.time = offered->time;
    message.lineBytes = offered->lineBytes;
    message.lineLength = offered->lineLength;
    message.board = board;
    message.linkDirectory = linkDirectory;
  }
}

std::vector<FeedMessage> NewestMessages::TakeNewest() {
  if (held_ > capacity_) KeepNewest();
  std::sort(ranks_.begin(), ranks_.begin() + static_cast<std::ptrdiff_t>(held_),
            Newer);
  std::vector<FeedMessage> newest;
  newest.reserve(held_);
  for (std::size_t i = 0; i < held_; ++i) {
    newest.push_back(std::move(messages_[ranks_[i].slot]));
  }
  held_ = 0;
  full_ = false;
  return newest;
}

void NewestMessages::StartOver() {
  held_ = 0;
  full_ = false;
  oldestKeptTimeKey_ = 0;
  offered_ = 0;
  undated_ = 0;
}

std::string UndatedWarning(std::string_view boardPath, std::uint64_t undated) {
  const bool one = undated == 1;
  return "board " + std::string(boardPath) + ": " + std::to_string(undated) +
         (one ? " message" : " messages") + " left out of the feeds: " +
         (one ? "its message code is" : "their message codes are") +
         " no real date and time";
}

}  // namespace boardbook
