#include "boards/message_date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "boards/message_code.h"

namespace boardbook {
namespace {

// The texts that the page shows for `time`.
std::string PageTexts(const CivilTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", time.day,
                time.month, time.year, time.hour, time.minute, time.second);
  return text;
}

std::string DecodedTexts(std::string_view code) {
  char room[kDecodedTextsRoom];
  return std::string(room, DecodeMessageCode(code, room));
}

TEST(MessageDateTest, RealDatesAndTimes) {
  struct Case {
    std::string code;
    CivilTime time;
  };
  const Case cases[] = {
      {"9C1FTE1", {1999, 12, 1, 15, 58, 56}},
      {"KC3NTT5", {2010, 12, 3, 23, 59, 56}},
      {"B7V9AF2", {2001, 7, 31, 9, 21, 0}},
      {"0110001", {1990, 1, 1, 0, 0, 0}},
      {"9C1FTE", {1999, 12, 1, 15, 58, 56}},  // six characters are enough
      {"E2T0000", {2004, 2, 29, 0, 0, 0}},     // a leap year
      {"A2T0000", {2000, 2, 29, 0, 0, 0}},     // divisible by 400
      {"ZCVNTT\xff", {2025, 12, 31, 23, 59, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(MessageDateTime(c.code), c.time);
  }
}

TEST(MessageDateTest, ValuesThatAreNoDateOrTimeGiveNone) {
  for (const std::string code : {
           "9010000", "9D10000",  // month 0, 13
           "9100000", "91Z0000",  // day 0, 35
           "92U0000", "F2T0000",  // 30 February, 29 February 2005
           "\xa5" "2T0000",       // 29 February 2100 (no leap year)
           "911O000",             // hour 24
           "9110UF", "9110U0",    // minute 61, 60
           "91100U", "91100Z",    // second 60, 80
           "11100/", "1/1000",    // negative values
           "a0/0UZ7", "9C1FT", "",
       }) {
    EXPECT_FALSE(MessageDateTime(code)) << code;
  }
}

// Every byte at every position: a date and time when the page's texts are
// one, and then the same one.
TEST(MessageDateTest, AgreesWithThePageTexts) {
  const std::string base = "A1A000";
  for (std::size_t position = 0; position < base.size(); ++position) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string code = base;
      code[position] = static_cast<char>(byte);
      SCOPED_TRACE(code);
      const std::optional<CivilTime> time = MessageDateTime(code);
      if (time) {
        EXPECT_EQ(PageTexts(*time), DecodedTexts(code));
      }
      const int value = CodeDigitValue(static_cast<unsigned char>(byte));
      const int limits[][2] = {{-10000, 10000}, {1, 12}, {1, 31},
                               {0, 23},         {0, 29}, {0, 29}};
      EXPECT_EQ(time.has_value(), value >= limits[position][0] &&
                                      value <= limits[position][1]);
    }
  }
}

}  // namespace
}  // namespace boardbook
