/*
 * Replaces the bytes of a text that a page cannot show as they are, in two ways. WriteWithEntities
 * tests byte by byte and writes to a TextWriter. For text put together in place, EscapeBitsOf
 * first marks up to 64 bytes in a bit map, and PutHtmlEscaped then walks the set bits, writing to
 * room that its caller provides. The map and the table must agree: a marked byte with an empty
 * entry would be dropped, an unmarked one passes unescaped.
 */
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

// The header's extern declaration gives this constant external linkage, which constexpr alone
// would not.
constexpr EntityTable kHtmlEntities = MakeEntities();

void WriteWithEntities(TextWriter& out, std::string_view text,
                       const EntityTable& entities, unsigned char from) {
  // Everything before `done` is written: "a<b" goes out as "a", "&lt;" and, after the loop, "b".
  std::size_t done = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < from || entities.lengths[byte] == 0) continue;
    out.Write(text.substr(done, at - done));
    out.Write(entities.Of(byte));
    done = at + 1;
  }
  out.Write(text.substr(done));
}

char* PutHtmlEscaped(char* out, std::string_view text, std::uint64_t escapeBits,
                     const EntityTable& entities) {
  // The runs between the bytes to escape are copied in blocks; each block's
  // bytes past the run are overwritten by what follows, or lie in the spare
  // room.
  const char* const in = text.data();
  std::size_t done = 0;
  // Clears the lowest set bit each round, so the marked bytes come in text order: 10100 gives byte
  // 2, then byte 4.
  for (; escapeBits != 0; escapeBits &= escapeBits - 1) {
    const auto at = static_cast<std::size_t>(std::countr_zero(escapeBits));
    out = CopyInBlocks(out, in + done, at - done);
    const auto byte = static_cast<unsigned char>(in[at]);
    // Copies all eight bytes but advances by the entry's length, so the next write covers the
    // padding.
    std::memcpy(out, entities.texts[byte].data(), kMaxEscapedBytes);
    out += entities.lengths[byte];
    done = at + 1;
  }
  return CopyInBlocks(out, in + done, text.size() - done);
}

PairEntityTable::PairEntityTable(const EntityTable& entities) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto code = static_cast<unsigned char>(byte);
    const std::string_view entity = entities.Of(code);
    singles.Set(code,
                entity.empty()
                    ? std::string_view(reinterpret_cast<const char*>(&code), 1)
                    : entity);
  }
  for (int second = 0; second < 256; ++second) {
    const std::string_view last =
        singles.Of(static_cast<unsigned char>(second));
    for (int first = 0; first < 256; ++first) {
      // Matches the low-byte-first load in PutByPairs: "a<" is 97 + 256 * 60 = 15457, whose entry
      // is "a&lt;" of length 5.
      const std::size_t pair = static_cast<std::size_t>(first + 256 * second);
      const std::string_view head =
          singles.Of(static_cast<unsigned char>(first));
      std::memcpy(texts[pair].data(), head.data(), head.size());
      std::memcpy(texts[pair].data() + head.size(), last.data(), last.size());
      lengths[pair] = static_cast<std::uint8_t>(head.size() + last.size());
    }
  }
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
    // With 38 bytes, `at` is 32: the block from byte 22 is shifted right by 10, which drops the
    // bytes already marked, and its six remaining bits land at 32 to 37.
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
    // Where char is signed, a byte above 127 would be negative and fail the comparison below.
    const auto byte = static_cast<unsigned char>(in[at]);
    if (IsHtmlSpecial(byte) || (kHighBytes && byte > 127)) {
      bits |= std::uint64_t{1} << at;
    }
  }
  return bits;
}

// The template's body is visible only here, so callers elsewhere link to these two instantiations.
template std::uint64_t EscapeBitsOf<false>(std::string_view text);
template std::uint64_t EscapeBitsOf<true>(std::string_view text);

}  // namespace boardbook
