#include "text/text.h"

#include <algorithm>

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

Text TwoDigitText(std::int64_t number) {
  Text text = BareNumberText(number);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return text;
}

int CompareTexts(std::string_view a, std::string_view b) {
  // std::char_traits<char>::compare orders bytes as unsigned char.
  return a.compare(b);
}

int CharacterCode(std::string_view text) {
  if (text.empty()) {
    throw Failure(FailureNumber::kInvalidArgument,
                  "character code of an empty text");
  }
  return static_cast<unsigned char>(text.front());
}

namespace {

void RequireNonNegative(std::int64_t count) {
  if (count < 0) {
    throw Failure(FailureNumber::kInvalidArgument, "negative text length");
  }
}

}  // namespace

std::string_view LeftPart(std::string_view text, std::int64_t count) {
  RequireNonNegative(count);
  return text.substr(0, static_cast<std::uint64_t>(count));
}

std::string_view RightPart(std::string_view text, std::int64_t count) {
  RequireNonNegative(count);
  const auto take = std::min<std::uint64_t>(count, text.size());
  return text.substr(text.size() - take);
}

std::string_view MiddlePart(std::string_view text, std::int64_t position,
                            std::int64_t count) {
  RequireNonNegative(count);
  if (position < 1) {
    throw Failure(FailureNumber::kInvalidArgument, "text position below 1");
  }
  const auto start = static_cast<std::uint64_t>(position - 1);
  if (start >= text.size()) return {};
  return text.substr(start, static_cast<std::uint64_t>(count));
}

void WordSplit(Text& text, Text& rest, char separator) {
  const std::size_t at = text.find(separator);
  if (at == Text::npos) {
    rest.clear();
    return;
  }
  rest.assign(text, at + 1);
  text.resize(at);
}

Text AsciiUpper(std::string_view text) {
  Text upper(text);
  for (char& byte : upper) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
  }
  return upper;
}

Text JoinTexts(std::initializer_list<std::string_view> pieces,
               std::string_view what) {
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
