#include "boards/newest_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "boards/message_date.h"
#include "support/pages.h"

namespace boardbook {
namespace {

using testing::ListLine;

// A list line of `code` whose link text tells the line apart.
std::string Line(const std::string& code, int number) {
  return ListLine(code, "", "", "", "", "line " + std::to_string(number));
}

std::vector<std::string> LinkTextsOf(const std::vector<FeedMessage>& chosen) {
  std::vector<std::string> texts;
  for (const FeedMessage& message : chosen) texts.push_back(std::string(message.line().substr(78)));
  return texts;
}

TEST(NewestMessagesTest, TheNewestComeFirstAndEqualTimesByTheLaterLine) {
  NewestMessages newest(3);
  const std::string codes[] = {
      "A1A0000",  // 2000-01-10 00:00:00
      "K111000",  // 2010-01-01 01:00:00
      "90000UU",  // no date: month 0
      "A1A0000",  // the same time as line 1, later
      "B111000",  // 2001
      "K111001",  // the same time as line 2, later
      "K111Z00",  // no date: minute 70
  };
  int number = 0;
  for (const std::string& code : codes) newest.OfferLine(Line(code, ++number));
  EXPECT_EQ(newest.undated(), 2u);
  const std::vector<FeedMessage> chosen = newest.TakeNewest();
  EXPECT_EQ(LinkTextsOf(chosen),
            (std::vector<std::string>{"line 6", "line 2", "line 5"}));
  EXPECT_EQ(chosen[0].time, (CivilTime{2010, 1, 1, 1, 0, 0}));
  // The line up to its last column: its link text, nothing after it.
  EXPECT_EQ(chosen[0].line(), Line("K111001", 6).substr(0, 116));
  EXPECT_TRUE(newest.TakeNewest().empty());
  EXPECT_EQ(UndatedWarning("ALL\\PACKET", newest.undated()),
            "board ALL\\PACKET: 2 messages left out of the feeds: their "
            "message codes are no real date and time");
  EXPECT_EQ(UndatedWarning("ALL", 1),
            "board ALL: 1 message left out of the feeds: its message code is "
            "no real date and time");
}

// The minute and second of a code go by its fifth and sixth characters, a
// sixth of "F" to "T" standing for the odd minute after the even one.
TEST(NewestMessagesTest, AnOddMinuteComesAfterTheSecondsOfTheEvenOne) {
  NewestMessages newest(5);
  const std::string codes[] = {
      "A1A00F1",  // 00:01:00
      "A1A0101",  // 00:02:00
      "A1A0001",  // 00:00:00
      "A1A00T1",  // 00:01:56
      "A1A00E1",  // 00:00:56
  };
  int number = 0;
  for (const std::string& code : codes) newest.OfferLine(Line(code, ++number));
  EXPECT_EQ(LinkTextsOf(newest.TakeNewest()),
            (std::vector<std::string>{"line 2", "line 4", "line 1", "line 5",
                                      "line 3"}));
}

// Against sorting the whole list, for lists in the order of their dates, in
// the reverse order and in none, with many equal times; the memory held
// stays within twice the capacity.
TEST(NewestMessagesTest, AgreesWithSortingTheWholeList) {
  std::mt19937 random(24);
  for (const std::size_t capacity : {1u, 2u, 3u, 7u, 30u}) {
    for (const int order : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(capacity) + " order " + std::to_string(order));
      std::vector<std::string> lines;
      for (int i = 0; i < 500; ++i) {
        // Years from 1990 to 1999, a few days, so that times repeat.
        std::string code = "9111000";
        code[0] = static_cast<char>('0' + (order == 2 ? random() % 10 : i / 50));
        code[2] = static_cast<char>('1' + (order == 2 ? random() % 3 : i / 10 % 3));
        code[3] = static_cast<char>(random() % 4 == 0 ? 'Z' : '0');  // hour 35
        lines.push_back(Line(code, i + 1));
      }
      if (order == 1) std::reverse(lines.begin(), lines.end());

      NewestMessages newest(capacity);
      struct Expected {
        std::uint64_t key;
        std::size_t number;
        std::string text;
      };
      std::vector<Expected> expected;
      std::size_t number = 0;
      std::size_t dated = 0;
      for (const std::string& line : lines) {
        newest.OfferLine(line);
        ASSERT_LE(newest.held(), 2 * capacity);
        const std::optional<CivilTime> time = MessageDateTime(line);
        ++number;
        if (time) {
          ++dated;
          expected.push_back(
              {static_cast<std::uint64_t>(SecondsFromCivil(*time)), number,
               line.substr(78)});
        }
      }
      std::sort(expected.begin(), expected.end(),
                [](const Expected& a, const Expected& b) {
                  return a.key != b.key ? a.key > b.key : a.number > b.number;
                });
      expected.resize(std::min(expected.size(), capacity));
      std::vector<std::string> texts;
      for (const Expected& e : expected) texts.push_back(e.text);
      EXPECT_EQ(LinkTextsOf(newest.TakeNewest()), texts);
      EXPECT_EQ(newest.undated(), lines.size() - dated);
    }
  }
}

TEST(NewestMessagesTest, TheMailboxsNewestNameTheirBoards) {
  NewestMessages all(3);
  NewestMessages first(3);
  first.OfferLine(Line("A1A0000", 1));
  first.OfferLine(Line("K111000", 2));
  all.OfferBoardsNewest(first.TakeNewest(), "ALL", "all");
  NewestMessages second(3);
  second.OfferLine(Line("K111000", 1));  // the same time as ALL's line 2
  second.OfferLine(Line("B111000", 2));
  second.OfferLine(Line("0111000", 3));
  all.OfferBoardsNewest(second.TakeNewest(), "ALL\\PACKET", "all\\Packet");
  const std::vector<FeedMessage> chosen = all.TakeNewest();
  ASSERT_EQ(chosen.size(), 3u);
  // Equal times: the later board first.
  EXPECT_EQ(LinkTextsOf(chosen),
            (std::vector<std::string>{"line 1", "line 2", "line 2"}));
  EXPECT_EQ(chosen[0].board, "ALL\\PACKET");
  EXPECT_EQ(chosen[0].linkDirectory, "all\\Packet");
  EXPECT_EQ(chosen[1].board, "ALL");
  EXPECT_EQ(chosen[1].linkDirectory, "all");
  EXPECT_EQ(chosen[2].board, "ALL\\PACKET");
  EXPECT_EQ(chosen[2].time.year, 2001);
}

}  // namespace
}  // namespace boardbook
