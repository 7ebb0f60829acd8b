// Writing untrusted text into a page so that a browser shows it as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text_writer.h"

namespace boardbook {

// Writes `text` with "&" as "&amp;", "<" as "&lt;", ">" as "&gt;" and a
// double quote as "&quot;"; every other byte passes unchanged.
void WriteHtmlEscaped(TextWriter& out, std::string_view text);

// The same escaping for the page lines, which are put together in place.

// Bit i of the result is set when byte i of the 64 bytes at `in` is one that
// the escaping replaces.
std::uint64_t EscapeBitsOf64(const char* in);

// The most bytes that one byte of text can become.
inline constexpr std::size_t kMaxEscapedBytes = 6;

// The bytes after a text that PutHtmlEscaped may read.
inline constexpr std::size_t kEscapeReadAhead = 15;

// The room that PutHtmlEscaped needs for a text of `length` bytes.
constexpr std::size_t EscapedRoom(std::size_t length) {
  return kMaxEscapedBytes * length + kEscapeReadAhead + 1;
}

// Puts `text`, escaped as WriteHtmlEscaped does, at `out`. Bit i of
// `escapeBits` must be set exactly when byte i of `text` is replaced, as
// EscapeBitsOf64 gives it, so `text` is at most 64 bytes long. `out` must
// have EscapedRoom(text.size()) bytes of room, and the kEscapeReadAhead bytes
// after `text` must be readable (their values do not matter). Returns the end
// of the escaped text; bytes after it may be overwritten.
char* PutHtmlEscaped(char* out, std::string_view text,
                     std::uint64_t escapeBits);

}  // namespace boardbook
