#include "boards/message_code.h"

#include <gtest/gtest.h>

#include "failure_code.h"

namespace boardbook {
namespace {

using testing::FailureCodeOf;

struct Case {
  std::string code;
  const char* dateText;
  const char* timeText;
};

// The date text, a blank and the time text of `code`.
std::string Decoded(std::string_view code) {
  char room[kDecodedTextsRoom];
  return std::string(room, DecodeMessageCode(code, room));
}

void ExpectDecodes(const Case& c) {
  SCOPED_TRACE(c.code);
  EXPECT_EQ(Decoded(c.code), std::string(c.dateText) + " " + c.timeText);
}

TEST(MessageCodeTest, WorkedExamples) {
  const Case cases[] = {
      {"9C1FTE1", "01.12.1999", "15:58:56"},
      {"KC3NTT5", "03.12.2010", "23:59:56"},
      {"B7V9AF2", "31.07.2001", "09:21:00"},
      {"A1A0000", "10.01.2000", "00:00:00"},
      {"0110001", "01.01.1990", "00:00:00"},
      {"9C1FTE", "01.12.1999", "15:58:56"},
      {"a0/0UZ7", "08.00.2032", "00:61:80"},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(MessageCodeTest, EveryByteValueHasADefinedValue) {
  const Case cases[] = {
      // Lower-case letters are not folded: "a" is 42.
      {"1a1000", "01.42.1991", "00:00:00"},
      // ":" to "@" count as no digit and give 3 to 9.
      {"111:00", "01.01.1991", "03:00:00"},
      {"111@00", "01.01.1991", "09:00:00"},
      // Bytes below "0" are negative and lose their sign: "/" -8, " " -23.
      {"1/ 000", "23.08.1991", "00:00:00"},
      {"11100/", "01.01.1991", "00:00:32"},
      // Position 6: "E" 56 no carry, "F" 0 with carry, "T" 56 with carry,
      // "U" 60 with carry (60 is taken off once only).
      {"11100E", "01.01.1991", "00:00:56"},
      {"11100F", "01.01.1991", "00:01:00"},
      {"1110TT", "01.01.1991", "00:59:56"},
      {"1110UU", "01.01.1991", "00:61:60"},
      // Years: never padded, never shortened.
      {"Z11000", "01.01.2025", "00:00:00"},
      {"\xff\xff\xff\xff\xff\xff", "200.200.2190", "200:401:740"},
      {std::string("\0\0\0\0\0\0", 6), "55.55.1935", "55:110:220"},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(MessageCodeTest, SeventhCharacterNeverMatters) {
  const std::string six = Decoded("KC3NTT");
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(Decoded(std::string("KC3NTT") + static_cast<char>(byte)), six);
  }
}

TEST(MessageCodeTest, CodesShorterThanSixCharactersAreFailure5) {
  for (const char* code : {"", "9", "9C", "9C1", "9C1F", "9C1FT"}) {
    char room[kDecodedTextsRoom];
    EXPECT_EQ(FailureCodeOf([&] { DecodeMessageCode(code, room); }), 5)
        << code;
  }
}

}  // namespace
}  // namespace boardbook
