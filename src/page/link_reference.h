// Writing a name of the mailbox (a directory, a page, a message code) into a
// link target, so that a browser asks the web server for exactly the bytes
// of the name on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "page/html_escape.h"
#include "text/text.h"
#include "text/vector_instructions.h"

namespace boardbook {
namespace link_detail {

constexpr EntityTable MakeLinkEntities() {
  EntityTable entities;
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<unsigned char>(code);
    const bool special = byte <= ' ' || byte >= 127 || byte == '%' ||
                         byte == '#' || byte == '?' || byte == ':' ||
                         byte == '\\' || byte == '"' || byte == '<' ||
                         byte == '>';
    if (special) {
      const char percent[] = {'%', kHexDigits[byte >> 4],
                              kHexDigits[byte & 15]};
      entities.Set(byte, std::string_view(percent, 3));
    }
  }
  entities.Set('&', "&amp;");
  return entities;
}

}  // namespace link_detail

// The replacement of each byte of a name in a double-quoted link target.
// Every byte that would change how the URL is read, or that is not plain
// ASCII, is percent-encoded as the byte itself in upper-case hex: "%", "#",
// "?", ":" (a name such as A1A:000 would read as a URL scheme), "\", the
// blank and the control bytes (0 to 31 and 127), the double quote, "<", ">"
// and every byte above 127 ("%8E", with or without a code page). "&" becomes
// "&amp;". Every other byte passes unchanged, so that pages stay comparable
// byte for byte.
inline constexpr EntityTable kLinkEntities = link_detail::MakeLinkEntities();

// Bit i of the result is set when byte i of `text` has a replacement in
// kLinkEntities. Only the first 64 bytes of `text` are looked at.
inline std::uint64_t LinkEscapeBitsOf(std::string_view text) {
  const std::size_t size = text.size() < 64 ? text.size() : 64;
  std::uint64_t bits = 0;
  for (std::size_t at = 0; at < size; ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    bits |= std::uint64_t{kLinkEntities.lengths[byte] != 0} << at;
  }
  return bits;
}

// The same for the 16 bytes at `in`. Performance-critical (the message code
// of every list line); please benchmark any changes. SSE2 against
// LinkEscapeBitsOf over the code's 7 bytes: 16.4 to 15.0 ns per page line
// (BM_WriteMessageLine/plain; 13.9 ns with the code's HTML escaping alone).
inline unsigned LinkEscapeBitsOf16(const char* in) {
#if BOARDBOOK_SSE2
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const auto equal = [&block](char byte) {
    return _mm_cmpeq_epi8(block, _mm_set1_epi8(byte));
  };
  // Compared as signed bytes, the blank, the control bytes below it and
  // every byte above 127 are less than "!".
  __m128i marked = _mm_cmplt_epi8(block, _mm_set1_epi8('!'));
  // A double quote and "#" differ only in bit 0, "<" and ">" only in bit 1:
  // setting that bit matches both of a pair with one comparison.
  marked = _mm_or_si128(
      marked, _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x01)),
                             _mm_set1_epi8('#')));
  marked = _mm_or_si128(
      marked, _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)),
                             _mm_set1_epi8('>')));
  marked = _mm_or_si128(marked, _mm_or_si128(equal('%'), equal('&')));
  marked = _mm_or_si128(marked, _mm_or_si128(equal(':'), equal('?')));
  marked = _mm_or_si128(marked, _mm_or_si128(equal('\\'), equal('\x7F')));
  return static_cast<unsigned>(_mm_movemask_epi8(marked));
#else
  return static_cast<unsigned>(LinkEscapeBitsOf(std::string_view(in, 16)));
#endif
}

}  // namespace boardbook
