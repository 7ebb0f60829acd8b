/*
 * Checks number texts, report texts, word splitting, upper-casing and joining against fixed
 * results. Two tests walk a table of cases, with SCOPED_TRACE naming the one that failed; the last
 * derives its lengths from kMaxTextLength.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "failure_code.h"
#include "text/failure.h"
#include "text/report_text.h"

namespace boardbook {
namespace {

using testing::FailureCodeOf;

// NumberText gives the sign a place of its own, blank or minus, and BareNumberText drops it.
// INT64_MIN is the hard case: its magnitude is INT64_MAX + 1, so it cannot be negated as an
// int64_t.
TEST(NumberTextTest, SignPositionThenAllDigits) {
  struct Case {
    std::int64_t number;
    const char* numberText;
    const char* bareText;
  };
  const Case cases[] = {
      {0, " 0", "0"},
      {5, " 5", "5"},
      {12, " 12", "12"},
      {123, " 123", "123"},
      {1999, " 1999", "1999"},
      {-8, "-8", "8"},
      {-23, "-23", "23"},
      {9999999, " 9999999", "9999999"},
      // Counts go on past 2^24 and are never written with an exponent.
      {16777217, " 16777217", "16777217"},
      {10000000, " 10000000", "10000000"},
      {INT64_MAX, " 9223372036854775807", "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808", "9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(NumberText(c.number), c.numberText);
    EXPECT_EQ(BareNumberText(c.number), c.bareText);
  }
}

TEST(ReportTextTest, PrintableAsciiStaysEveryOtherByteIsHex) {
  using namespace std::string_literals;
  EXPECT_EQ(ReportText(" ~azAZ09\\\"<>"), " ~azAZ09\\\"<>");
  // The literal is split because a hex escape takes in every hex digit after it, and B is one.
  EXPECT_EQ(ReportText("A\xe9\x1b" "B"), "A\\xe9\\x1bB");
  // The s suffix keeps the full length; a plain C string would end at the leading zero byte.
  EXPECT_EQ(ReportText("\0\t\n\r\x1f\x7f\x80\xff"s),
            "\\x00\\x09\\x0a\\x0d\\x1f\\x7f\\x80\\xff");
  EXPECT_EQ(ReportText(""), "");
}

TEST(WordSplitTest, SplitsAtTheFirstSeparatorOnly) {
  struct Case {
    const char* text;
    const char* before;
    const char* rest;
  };
  const Case cases[] = {
      {"KEY VALUE", "KEY", "VALUE"},
      {"KEY  TWO BLANKS ", "KEY", " TWO BLANKS "},
      {" LEADING", "", "LEADING"},
      {"TRAILING ", "TRAILING", ""},
      {"NOBLANK", "NOBLANK", ""},
      {"", "", ""},
      {"KEY\tVALUE", "KEY\tVALUE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Text text = c.text;
    // Filled beforehand, so that cases without a separator prove that rest is emptied.
    Text rest = "old content";
    WordSplit(text, rest, ' ');
    EXPECT_EQ(text, c.before);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(AsciiUpperTest, OnlyLettersAtoZChange) {
  EXPECT_EQ(AsciiUpper("abz AZ 09 {`@ \xe4\xfc"), "ABZ AZ 09 {`@ \xe4\xfc");
}

TEST(JoinTextsTest, ResultLongerThanTheTextLimitIsFailure5) {
  const Text half(kMaxTextLength / 2, 'x');
  // Halving an odd limit drops 1, which "y" makes up; "yz" is then one byte too many.
  EXPECT_EQ(JoinTexts({half, "y", half}, "test").size(), kMaxTextLength);
  EXPECT_EQ(FailureCodeOf([&] { JoinTexts({half, "yz", half}, "test"); }), 5);
}

}  // namespace
}  // namespace boardbook
