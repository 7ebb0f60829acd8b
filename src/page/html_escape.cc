#include "page/html_escape.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace boardbook {
namespace {

constexpr EntityTable MakeEntities() {
  EntityTable entities;
  entities.Set('&', "&amp;");
  entities.Set('<', "&lt;");
  entities.Set('>', "&gt;");
  entities.Set('"', "&quot;");
  return entities;
}

constexpr bool IsHtmlSpecial(unsigned char byte) {
  return byte == '&' || byte == '<' || byte == '>' || byte == '"';
}

// Copies `count` bytes in blocks of 16, so up to 15 bytes more are read and
// written; returns the end of the `count` bytes.
char* CopyInBlocks(char* out, const char* in, std::size_t count) {
  for (std::size_t at = 0; at < count; at += 16) {
    std::memcpy(out + at, in + at, 16);
  }
  return out + count;
}

}  // namespace

constexpr EntityTable kHtmlEntities = MakeEntities();

char* PutHtmlEscaped(char* out, std::string_view text, std::uint64_t escapeBits,
                     const EntityTable& entities) {
  // The runs between the bytes to escape are copied in blocks; each block's
  // bytes past the run are overwritten by what follows, or lie in the spare
  // room.
  const char* from = text.data();
  for (; escapeBits != 0; escapeBits &= escapeBits - 1) {
    const char* const at = text.data() + __builtin_ctzll(escapeBits);
    const auto run = static_cast<std::size_t>(at - from);
    // Performance-critical where many bytes are replaced, as in a text of
    // a code page; please benchmark any changes. The first block of the run
    // is copied whether the run is empty or not: a branch on its length is
    // one that the processor cannot foresee.
    std::memcpy(out, from, 16);
    if (run > 16) CopyInBlocks(out + 16, from + 16, run - 16);
    out += run;
    const auto byte = static_cast<unsigned char>(*at);
    std::memcpy(out, entities.texts[byte].data(), kMaxEscapedBytes);
    out += entities.lengths[byte];
    from = at + 1;
  }
  return CopyInBlocks(out, from, text.size() - (from - text.data()));
}

template <bool kHighBytes>
std::uint64_t EscapeBitsOf(std::string_view text) {
  const char* const in = text.data();
  const std::size_t size = text.size() < 64 ? text.size() : 64;
  std::uint64_t bits = 0;
  std::size_t at = 0;
#if BOARDBOOK_SSE2
  if (size >= 16) {
    for (; at + 16 <= size; at += 16) {
      bits |= std::uint64_t{EscapeBitsOf16<kHighBytes>(in + at)} << at;
    }
    if (at < size) {
      // The last 16 bytes of the text hold the rest at their end.
      const unsigned last =
          EscapeBitsOf16<kHighBytes>(in + size - 16) >> (at + 16 - size);
      bits |= std::uint64_t{last} << at;
    }
    return bits;
  }
#endif
  for (; at < size; ++at) {
    const auto byte = static_cast<unsigned char>(in[at]);
    if (IsHtmlSpecial(byte) || (kHighBytes && byte > 127)) {
      bits |= std::uint64_t{1} << at;
    }
  }
  return bits;
}

template std::uint64_t EscapeBitsOf<false>(std::string_view text);
template std::uint64_t EscapeBitsOf<true>(std::string_view text);

}  // namespace boardbook
