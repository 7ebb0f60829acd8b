// The message code at the start of every list line: the message's file name
// and, in its first six characters, the message's date and time.
#pragma once

#include <cstddef>
#include <string_view>

namespace boardbook {

// The value of one code character: "0" to "9" their digit, every other byte
// its code minus 55 ("A" 10, "Z" 35, "a" 42, ":" 3, "/" -8, byte 255 200).
// Throws Failure 5 for the empty text.
int CodeDigitValue(std::string_view character);

// The date and time texts of a message code, "DD.MM.YYYY" and "HH:MM:SS".
// Values pass without calendar or clock limits; a negative value shows
// without its sign, a value of 100 or more with all its digits.
class DecodedMessageCode {
 public:
  std::string_view dateText() const { return {text_, dateLength_}; }
  std::string_view timeText() const {
    return {text_ + dateLength_ + 1, length_ - dateLength_ - 1};
  }

 private:
  friend DecodedMessageCode DecodeMessageCode(std::string_view code);

  char text_[32];  // dateText, a blank and timeText
  std::size_t dateLength_ = 0;
  std::size_t length_ = 0;
};

// Decodes positions 1 to 6 of `code`: year (value + 1990), month, day, hour,
// minute / 2 and second / 4 (a second above 59 loses 60 once and carries one
// minute). Position 7 and beyond are not read. Throws Failure 5 when the code
// is shorter than 6 characters.
DecodedMessageCode DecodeMessageCode(std::string_view code);

// For a page line that is put together in place:

// Throws Failure 5 exactly when DecodeMessageCode(code) does.
void CheckMessageCode(std::string_view code);

// Puts dateText, a blank and timeText of `code` at `out`, which must have
// room for kDecodedTextsRoom bytes; returns the end of them. Bytes after the
// end may be overwritten. Requires a code that CheckMessageCode accepts.
inline constexpr std::size_t kDecodedTextsRoom = 32;
char* PutDecodedTexts(char* out, std::string_view code);

}  // namespace boardbook
