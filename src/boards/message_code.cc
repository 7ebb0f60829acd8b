#include "boards/message_code.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/failure.h"
#include "text/text.h"

namespace boardbook {
namespace {

constexpr std::size_t kDecodedPositions = 6;

// A field of the date or time texts: up to four characters, padded so that
// it is always copied whole.
struct FieldText {
  char text[4];
  std::uint8_t length;
};

// BareNumberText of a whole number from -9999 to 9999; when `twoDigits` is
// set, a single digit gets a "0" in front.
constexpr FieldText FieldTextOf(int value, bool twoDigits) {
  char number[kMaxNumberTextLength] = {};
  const std::size_t digits = FormatNumberText(value, number) - 1;
  FieldText field{};
  std::size_t length = 0;
  if (twoDigits && digits == 1) field.text[length++] = '0';
  for (std::size_t i = 1; i <= digits; ++i) field.text[length++] = number[i];
  field.length = static_cast<std::uint8_t>(length);
  return field;
}

// The field texts that each byte gives at each position of a code, worked
// out once: a code's characters are digits and letters in no order that a
// branch could predict, and a look-up costs the same for every byte.
// Performance-critical (once per message); please benchmark any changes.
// Against working out each value and formatting it: 47.5 to 8.1 ns per code
// (BM_DecodeMessageCode).
struct CodeTables {
  std::array<FieldText, 256> year;      // position 1
  std::array<FieldText, 256> twoDigit;  // positions 2 to 4: month, day, hour
  std::array<FieldText, 256> minute[2];  // position 5, without and with carry
  std::array<FieldText, 256> second;    // position 6
  std::array<std::uint8_t, 256> minuteCarry;  // position 6
};

constexpr CodeTables MakeCodeTables() {
  CodeTables tables{};
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::size_t>(code);
    const int value = CodeDigitValue(static_cast<unsigned char>(code));
    tables.year[byte] = FieldTextOf(value + kCodeYearBase, false);
    tables.twoDigit[byte] = FieldTextOf(value, true);
    tables.minute[0][byte] = FieldTextOf(2 * value, true);
    tables.minute[1][byte] = FieldTextOf(2 * value + 1, true);
    const CodeSecond second = CodeSecondOf(value);
    tables.second[byte] = FieldTextOf(second.second, true);
    tables.minuteCarry[byte] = static_cast<std::uint8_t>(second.minuteCarry);
  }
  return tables;
}

constexpr CodeTables kCodeTables = MakeCodeTables();

char* Put(char* out, const FieldText& field) {
  std::memcpy(out, field.text, sizeof field.text);
  return out + field.length;
}

// Kept out of line, so that building the failure costs the decoding
// nothing: 53 instructions per code with it out of line, 67 with it inline
// (callgrind, the 100,000-line board of bench/make_mailbox.cc).
[[noreturn, gnu::cold, gnu::noinline]] void ThrowCodeTooShort() {
  throw Failure(FailureNumber::kInvalidArgument,
                "a message code shorter than 6 characters");
}

}  // namespace

char* DecodeMessageCode(std::string_view code, char* out) {
  if (code.size() < kDecodedPositions) ThrowCodeTooShort();
  const auto byteAt = [code](std::size_t position) {
    return static_cast<unsigned char>(code[position - 1]);
  };
  const CodeTables& tables = kCodeTables;
  const std::uint8_t minuteCarry = tables.minuteCarry[byteAt(6)];
  // Each field is put with its padding, which the next piece overwrites; the
  // room holds the padding of the last one. At most "200.200.2190 200:401:740".
  out = Put(out, tables.twoDigit[byteAt(3)]);  // day
  *out++ = '.';
  out = Put(out, tables.twoDigit[byteAt(2)]);  // month
  *out++ = '.';
  out = Put(out, tables.year[byteAt(1)]);
  *out++ = ' ';
  out = Put(out, tables.twoDigit[byteAt(4)]);  // hour
  *out++ = ':';
  out = Put(out, tables.minute[minuteCarry][byteAt(5)]);
  *out++ = ':';
  return Put(out, tables.second[byteAt(6)]);
}

}  // namespace boardbook
