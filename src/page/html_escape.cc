#include "page/html_escape.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace boardbook {
namespace {

constexpr std::string_view EntityFor(char byte) {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}

// Every byte's entity, padded to kMaxEscapedBytes; length 0 for the bytes
// that pass unchanged.
struct Entity {
  char text[kMaxEscapedBytes];
  std::uint8_t length;
};

constexpr std::array<Entity, 256> MakeEntities() {
  std::array<Entity, 256> entities{};
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view entity = EntityFor(static_cast<char>(byte));
    Entity& slot = entities[static_cast<std::size_t>(byte)];
    for (std::size_t i = 0; i < entity.size(); ++i) slot.text[i] = entity[i];
    slot.length = static_cast<std::uint8_t>(entity.size());
  }
  return entities;
}

constexpr std::array<Entity, 256> kEntities = MakeEntities();

// Copies `count` bytes in blocks of 16, so up to 15 bytes more are read and
// written; returns the end of the `count` bytes.
char* CopyInBlocks(char* out, const char* in, std::size_t count) {
  for (std::size_t at = 0; at < count; at += 16) {
    std::memcpy(out + at, in + at, 16);
  }
  return out + count;
}

}  // namespace

char* PutHtmlEscaped(char* out, std::string_view text,
                     std::uint64_t escapeBits) {
  // The runs between the bytes to escape are copied in blocks; each block's
  // bytes past the run are overwritten by what follows, or lie in the spare
  // room.
  const char* const in = text.data();
  std::size_t done = 0;
  for (; escapeBits != 0; escapeBits &= escapeBits - 1) {
    const auto at = static_cast<std::size_t>(std::countr_zero(escapeBits));
    out = CopyInBlocks(out, in + done, at - done);
    const Entity& entity = kEntities[static_cast<unsigned char>(in[at])];
    std::memcpy(out, entity.text, kMaxEscapedBytes);
    out += entity.length;
    done = at + 1;
  }
  return CopyInBlocks(out, in + done, text.size() - done);
}

std::uint64_t EscapeBitsOf(std::string_view text) {
  const char* const in = text.data();
  const std::size_t size = text.size() < 64 ? text.size() : 64;
  std::uint64_t bits = 0;
  std::size_t at = 0;
#if BOARDBOOK_SSE2
  if (size >= 16) {
    for (; at + 16 <= size; at += 16) {
      bits |= std::uint64_t{EscapeBitsOf16(in + at)} << at;
    }
    if (at < size) {
      // The last 16 bytes of the text hold the rest at their end.
      const unsigned last = EscapeBitsOf16(in + size - 16) >> (at + 16 - size);
      bits |= std::uint64_t{last} << at;
    }
    return bits;
  }
#endif
  for (; at < size; ++at) {
    if (kEntities[static_cast<unsigned char>(in[at])].length != 0) {
      bits |= std::uint64_t{1} << at;
    }
  }
  return bits;
}

}  // namespace boardbook
