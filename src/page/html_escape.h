// Writing untrusted text into a page so that a browser shows it as text.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/text_writer.h"
#include "text/vector_instructions.h"

namespace boardbook {

// Untrusted text is written with "&" as "&amp;", "<" as "&lt;", ">" as
// "&gt;" and a double quote as "&quot;". With a code page, each byte above
// 127 is replaced as well (by a character reference or, in a link target,
// its percent-encoding); every other byte passes unchanged. The page lines
// are put together in place, so the escaping works on room in the page's
// buffer.

// The most bytes that one byte of text can become ("&#65533;").
inline constexpr std::size_t kMaxEscapedBytes = 8;

// Every byte's replacement: its text, padded to kMaxEscapedBytes, and its
// length, 0 for a byte that passes unchanged. The texts and the lengths lie
// apart, so that the escaping finds both by the byte alone: against an
// array of text and length, 2 instructions fewer per replaced byte.
struct EntityTable {
  alignas(8) std::array<std::array<char, kMaxEscapedBytes>, 256> texts{};
  std::array<std::uint8_t, 256> lengths{};

  // Requires `entity` of at most kMaxEscapedBytes bytes.
  constexpr void Set(unsigned char byte, std::string_view entity) {
    for (std::size_t i = 0; i < entity.size(); ++i) texts[byte][i] = entity[i];
    lengths[byte] = static_cast<std::uint8_t>(entity.size());
  }
  std::string_view Of(unsigned char byte) const {
    return {texts[byte].data(), lengths[byte]};
  }
};

// The entities of the four bytes that HTML escaping replaces, and no other.
extern const EntityTable kHtmlEntities;

// Writes `text` to `out` with each byte of `from` or above that has an
// entry in `entities` replaced by it; the bytes below `from` pass as they
// are.
void WriteWithEntities(TextWriter& out, std::string_view text,
                       const EntityTable& entities, unsigned char from = 0);

// Bit i of the result is set when byte i of `text` is one that the escaping
// replaces: one of the four, or with `kHighBytes` any byte above 127. Only
// the first 64 bytes of `text` are looked at.
template <bool kHighBytes>
std::uint64_t EscapeBitsOf(std::string_view text);

// The same for the 16 bytes at `in`. Performance-critical (the shown
// columns of every list line); please benchmark any changes. SSE2 against
// byte by byte: 129 to 29 ns per page line (BM_WriteMessageLine/plain).
template <bool kHighBytes>
inline unsigned EscapeBitsOf16(const char* in) {
#if BOARDBOOK_SSE2
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // "<" and ">" differ only in bit 1, a double quote and "&" only in bit 2:
  // setting that bit matches both of a pair with one comparison.
  const __m128i angles = _mm_cmpeq_epi8(
      _mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const __m128i others = _mm_cmpeq_epi8(
      _mm_or_si128(block, _mm_set1_epi8(0x04)), _mm_set1_epi8('&'));
  // A byte above 127 has its top bit set, which is what the mask takes.
  const __m128i marked = kHighBytes
                             ? _mm_or_si128(_mm_or_si128(angles, others), block)
                             : _mm_or_si128(angles, others);
  return static_cast<unsigned>(_mm_movemask_epi8(marked));
#else
  return static_cast<unsigned>(
      EscapeBitsOf<kHighBytes>(std::string_view(in, 16)));
#endif
}

// The replacements of every two bytes in a row, for texts in which many
// bytes are replaced (the bytes above 127 of a code page). Element
// first + 256 * second holds the replacement of the first byte followed by
// that of the second, a byte that passes unchanged being its own.
struct PairEntityTable {
  // Made from the replacements of single bytes.
  explicit PairEntityTable(const EntityTable& entities);

  std::array<std::array<char, 2 * kMaxEscapedBytes>, 256 * 256> texts;
  std::array<std::uint8_t, 256 * 256> lengths;
  EntityTable singles;  // every byte, also one that passes unchanged
};

// Puts `text` at `out`, every byte replaced by its entry of `pairs`, two
// bytes at a time. `out` must have EscapedRoom(text.size()) bytes of room;
// no byte after `text` is read. Returns the end of the escaped text; bytes
// after it may be overwritten.
// Performance-critical (the fields of a list line with a code page); please
// benchmark any changes. Against PutHtmlEscaped, which takes one replaced
// byte at a time: 84.0 to 71.9 million instructions (callgrind) for 100,000
// lines with a tenth of their bytes above 127 (bench/run.sh, "code page 437
// against none").
// The table costs 1.1 MiB and about 2 million instructions at the start.
// Inline, so that a field of a fixed length is put without a loop.
inline char* PutByPairs(char* out, std::string_view text,
                        const PairEntityTable& pairs) {
  const auto* const in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  for (; at + 2 <= text.size(); at += 2) {
    // The two bytes as one load: the first is the low one.
    std::uint16_t pair;
    std::memcpy(&pair, in + at, 2);
    if constexpr (std::endian::native == std::endian::big) {
      pair = static_cast<std::uint16_t>(pair >> 8 | pair << 8);
    }
    std::memcpy(out, pairs.texts[pair].data(), 2 * kMaxEscapedBytes);
    out += pairs.lengths[pair];
  }
  if (at < text.size()) {
    std::memcpy(out, pairs.singles.texts[in[at]].data(), kMaxEscapedBytes);
    out += pairs.singles.lengths[in[at]];
  }
  return out;
}

// The bytes after a text that PutHtmlEscaped may read.
inline constexpr std::size_t kEscapeReadAhead = 15;

// The room that PutHtmlEscaped needs for a text of `length` bytes.
constexpr std::size_t EscapedRoom(std::size_t length) {
  return kMaxEscapedBytes * length + kEscapeReadAhead + 1;
}

// Puts `text` at `out`, each byte marked in `escapeBits` replaced by its
// entry of `entities`. `escapeBits` must mark the bytes whose entry is not
// empty, and `text` be at most 64 bytes long. `out` must have
// EscapedRoom(text.size()) bytes of room, and the kEscapeReadAhead bytes
// after `text` must be readable (their values do not matter). Returns the end
// of the escaped text; bytes after it may be overwritten.
char* PutHtmlEscaped(char* out, std::string_view text, std::uint64_t escapeBits,
                     const EntityTable& entities);

}  // namespace boardbook
