// Writing untrusted text into a page so that a browser shows it as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/vector_instructions.h"

namespace boardbook {

// Untrusted text is written with "&" as "&amp;", "<" as "&lt;", ">" as
// "&gt;" and a double quote as "&quot;"; every other byte passes unchanged.
// The page lines are put together in place, so the escaping works on room
// in the page's buffer.

// Bit i of the result is set when byte i of `text` is one that the escaping
// replaces; only the first 64 bytes of `text` are looked at.
std::uint64_t EscapeBitsOf(std::string_view text);

// The same for the 16 bytes at `in`. Performance-critical (the shown
// columns of every list line); please benchmark any changes. SSE2 against
// byte by byte: 129 to 29 ns per page line (BM_WriteMessageLine/plain),
// 0.201 to 0.097 s for the 1,000,000-line board of bench/run.sh.
inline unsigned EscapeBitsOf16(const char* in) {
#if BOARDBOOK_SSE2
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // "<" and ">" differ only in bit 1, a double quote and "&" only in bit 2:
  // setting that bit matches both of a pair with one comparison.
  const __m128i angles = _mm_cmpeq_epi8(
      _mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const __m128i others = _mm_cmpeq_epi8(
      _mm_or_si128(block, _mm_set1_epi8(0x04)), _mm_set1_epi8('&'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(angles, others)));
#else
  return static_cast<unsigned>(EscapeBitsOf(std::string_view(in, 16)));
#endif
}

// The most bytes that one byte of text can become.
inline constexpr std::size_t kMaxEscapedBytes = 6;

// The bytes after a text that PutHtmlEscaped may read.
inline constexpr std::size_t kEscapeReadAhead = 15;

// The room that PutHtmlEscaped needs for a text of `length` bytes.
constexpr std::size_t EscapedRoom(std::size_t length) {
  return kMaxEscapedBytes * length + kEscapeReadAhead + 1;
}

// Puts `text`, escaped, at `out`. `escapeBits`
// must be EscapeBitsOf(text), and `text` at most 64 bytes long. `out` must
// have EscapedRoom(text.size()) bytes of room, and the kEscapeReadAhead bytes
// after `text` must be readable (their values do not matter). Returns the end
// of the escaped text; bytes after it may be overwritten.
char* PutHtmlEscaped(char* out, std::string_view text,
                     std::uint64_t escapeBits);

}  // namespace boardbook
