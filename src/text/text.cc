/*
 * Formats numbers and splits, upper-cases and joins byte strings; only the joining checks the
 * length limit.
 */
#include "text/text.h"

#include "text/failure.h"

namespace boardbook {

Text NumberText(std::int64_t number) {
  char buffer[kMaxNumberTextLength];
  return Text(buffer, FormatNumberText(number, buffer));
}

Text BareNumberText(std::int64_t number) {
  char buffer[kMaxNumberTextLength];
  const std::size_t length = FormatNumberText(number, buffer);
  return Text(buffer + 1, length - 1);
}

void WordSplit(Text& text, Text& rest, char separator) {
  const std::size_t at = text.find(separator);
  if (at == Text::npos) {
    rest.clear();
    return;
  }
  // Copied before the resize cuts these bytes off. When the separator is the last byte, at + 1
  // equals the size and `rest` becomes empty.
  rest.assign(text, at + 1);
  text.resize(at);
}

Text AsciiUpper(std::string_view text) {
  Text upper(text);
  for (char& byte : upper) {
    if (byte >= 'a' && byte <= 'z') byte = AsciiUpperByte(byte);
  }
  return upper;
}

Text JoinTexts(std::initializer_list<std::string_view> pieces,
               std::string_view what) {
  // Summed up first, so that an overlong result is refused before memory is reserved for it.
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  if (length > kMaxTextLength) {
    throw Failure(FailureNumber::kInvalidArgument,
                  std::string(what) + " longer than 32767 bytes");
  }
  Text joined;
  joined.reserve(length);
  for (std::string_view piece : pieces) joined.append(piece);
  return joined;
}

}  // namespace boardbook
