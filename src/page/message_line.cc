#include "page/message_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "page/html_escape.h"
#include "page/link_reference.h"
#include "page/list_columns.h"
#include "text/text.h"

namespace boardbook {
namespace {

// What a link target that would begin with "/" begins with instead.
constexpr std::string_view kRelativeStart = "./";

// The page line after its number, piece by piece: fixed texts, the fields of
// the list line and the date and time of its message code. Putting a line
// and working out the room and the columns it needs follow this one list.
template <typename Pieces>
constexpr void PageLinePieces(Pieces& pieces) {
  pieces.Fixed(") ");
  pieces.Field(kCols9to14);
  pieces.Fixed(" ");
  pieces.DecodedTexts();
  pieces.Fixed(" <A HREF=\"");
  pieces.LinkField(kMessageCode);
  pieces.Fixed("\">");
  pieces.Field(kLinkText);
  pieces.Fixed("</A> ");
  pieces.Field(kCols25to37);
  pieces.Fixed("  ");
  pieces.Field(kCols39to50);
  pieces.Fixed("  ");
  pieces.Field(kCols52to54);
  pieces.Fixed("<BR>\r\n");
}

// The room a page line may take in the page's buffer: the number, then
// every piece at its longest, each field escaped.
struct RoomCount {
  std::size_t room = kMaxNumberTextLength;
  constexpr void Fixed(std::string_view text) { room += text.size(); }
  constexpr void Field(Column column) { room += EscapedRoom(column.length); }
  constexpr void LinkField(Column column) {
    room += kRelativeStart.size();
    Field(column);
  }
  constexpr void DecodedTexts() { room += kMessageTimesRoom; }
};
constexpr std::size_t kPageLineRoom = [] {
  RoomCount count;
  PageLinePieces(count);
  return count.room;
}();
static_assert(kPageLineRoom <= TextWriter::kMaxRoom);

// The columns that the page line shows.
struct ShownColumns {
  std::array<Column, 8> columns{};
  std::size_t count = 0;
  constexpr void Fixed(std::string_view) {}
  constexpr void Field(Column column) { columns[count++] = column; }
  constexpr void LinkField(Column column) { Field(column); }
  constexpr void DecodedTexts() {}
};
constexpr ShownColumns kShown = [] {
  ShownColumns shown;
  PageLinePieces(shown);
  return shown;
}();

// The length of a list line up to the end of its last shown column.
constexpr std::size_t kShownLength = [] {
  std::size_t length = 0;
  for (std::size_t i = 0; i < kShown.count; ++i) {
    length = std::max(length, kShown.columns[i].end());
  }
  return length;
}();

constexpr bool IsShown(std::size_t at) {
  for (std::size_t i = 0; i < kShown.count; ++i) {
    if (at >= kShown.columns[i].start() && at < kShown.columns[i].end()) {
      return true;
    }
  }
  return false;
}

// The escape bits of a list line are kept in two maps of 64 bytes; each
// shown column must lie within one of them.
constexpr std::size_t kMapBytes = 64;
constexpr std::size_t kBlockBytes = 16;
static_assert([] {
  for (std::size_t i = 0; i < kShown.count; ++i) {
    const Column column = kShown.columns[i];
    if (column.length >= kMapBytes ||
        column.start() / kMapBytes != (column.end() - 1) / kMapBytes) {
      return false;
    }
  }
  return kShownLength <= 2 * kMapBytes;
}());

// Blocks of 16 bytes of a list line of at least kShownLength bytes that hold
// every shown column, each within the line and within one map, from the
// first shown byte on: each block starts at the first shown byte that the
// blocks before it leave out, moved back where it would cross the end of
// the line or of a map.
struct Blocks {
  std::array<std::size_t, 2 * kMapBytes / kBlockBytes + 1> offsets{};
  std::size_t count = 0;
};
constexpr Blocks kBlocks = [] {
  Blocks blocks;
  std::size_t coveredTo = 0;
  for (std::size_t at = 0; at < kShownLength; ++at) {
    if (at < coveredTo || !IsShown(at)) continue;
    std::size_t offset = std::min(at, kShownLength - kBlockBytes);
    if (offset % kMapBytes + kBlockBytes > kMapBytes) {
      offset = offset / kMapBytes * kMapBytes + kMapBytes - kBlockBytes;
    }
    blocks.offsets[blocks.count++] = offset;
    coveredTo = offset + kBlockBytes;
  }
  return blocks;
}();
constexpr auto kShownBlocks = [] {
  std::array<std::size_t, kBlocks.count> offsets{};
  std::copy_n(kBlocks.offsets.begin(), kBlocks.count, offsets.begin());
  return offsets;
}();
static_assert([] {
  for (std::size_t at = 0; at < kShownLength; ++at) {
    bool covered = false;
    for (const std::size_t offset : kShownBlocks) {
      covered = covered || (at >= offset && at < offset + kBlockBytes);
    }
    if (IsShown(at) && !covered) return false;
  }
  for (const std::size_t offset : kShownBlocks) {
    if (offset + kBlockBytes > kShownLength ||
        offset % kMapBytes + kBlockBytes > kMapBytes) {
      return false;
    }
  }
  return true;
}());

// The message code is the link target of the page line; its bits are those
// of kLinkEntities.
static_assert(kMessageCode.end() <= kMapBytes);
constexpr std::uint64_t kMessageCodeBits =
    ((std::uint64_t{1} << kMessageCode.length) - 1) << kMessageCode.start();

// Which bytes of the shown columns of a list line need an HTML entity, and
// with `kHighBytes` which are above 127; in the message code, which need a
// replacement in a link target.
template <bool kHighBytes>
class LineEscapeBits {
 public:
  explicit LineEscapeBits(std::string_view line) {
    if (line.size() >= kShownLength) {
      // Performance-critical; please benchmark any changes. Only the
      // blocks of kShownBlocks are looked at, each at its fixed offset,
      // rather than every block of the first 128 bytes: 35.5 to 29.7 ns per
      // page line (BM_WriteMessageLine/plain).
      for (const std::size_t offset : kShownBlocks) {
        const std::uint64_t block =
            EscapeBitsOf16<kHighBytes>(line.data() + offset);
        bits_[offset / kMapBytes] |= block << (offset % kMapBytes);
      }
    } else {
      bits_[0] = EscapeBitsOf<kHighBytes>(line);
      bits_[1] = line.size() > kMapBytes
                     ? EscapeBitsOf<kHighBytes>(line.substr(kMapBytes))
                     : 0;
    }
    const std::uint64_t codeBits =
        line.size() >= kMessageCode.start() + kBlockBytes
            ? LinkEscapeBitsOf16(line.data() + kMessageCode.start())
            : LinkEscapeBitsOf(FieldOf(line, kMessageCode));
    bits_[0] = (bits_[0] & ~kMessageCodeBits) |
               (codeBits << kMessageCode.start() & kMessageCodeBits);
  }

  // The bits of the field at `column`, from bit 0 for its first byte.
  std::uint64_t Of(Column column) const {
    const std::uint64_t columnBits = (std::uint64_t{1} << column.length) - 1;
    return bits_[column.start() / kMapBytes] >> (column.start() % kMapBytes) &
           columnBits;
  }

 private:
  std::uint64_t bits_[2] = {};
};

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Puts a field that has bytes to escape. PutHtmlEscaped reads past the end
// of its text, so the field is copied first.
char* PutEscapedField(char* out, std::string_view field,
                      std::uint64_t escapeBits, const EntityTable& entities) {
  char copy[kMapBytes + kEscapeReadAhead] = {};
  std::memcpy(copy, field.data(), field.size());
  return PutHtmlEscaped(out, std::string_view(copy, field.size()), escapeBits,
                        entities);
}

// Puts the pieces of a page line at `out`, where the page's buffer has
// kPageLineRoom bytes of room. A line that reaches to its last shown column,
// as every real list line does, has each field whole (`kWholeLine`). With
// `kHighBytes`, the bytes above 127 are replaced too.
template <bool kWholeLine, bool kHighBytes>
struct PiecePutter {
  char* out;
  std::string_view line;
  const LineEscapeBits<kHighBytes>& escapeBits;
  const EntityTable& fieldEntities;
  const PairEntityTable* fieldPairs;  // with kHighBytes
  MessageTimes times;

  void Fixed(std::string_view text) { out = Put(out, text); }

  void Field(Column column) {
    if constexpr (kHighBytes) {
      // Performance-critical; please benchmark any changes. A field with
      // bytes to replace is put two bytes at a time: with a code page,
      // most subjects have several.
      const std::string_view field =
          kWholeLine
              ? std::string_view(line.data() + column.start(), column.length)
              : FieldOf(line, column);
      out = escapeBits.Of(column) != 0 ? PutByPairs(out, field, *fieldPairs)
                                       : Put(out, field);
    } else {
      Escaped(column, fieldEntities);
    }
  }
  void LinkField(Column column) {
    // A code that begins with "/" would name the server's root, or with two
    // another host: the link stays below the page. Every page line has a
    // code of six characters or more.
    if (line[column.start()] == '/') out = Put(out, kRelativeStart);
    Escaped(column, kLinkEntities);
  }

  void Escaped(Column column, const EntityTable& entities) {
    const std::uint64_t bits = escapeBits.Of(column);
    if constexpr (kWholeLine) {
      // Performance-critical; please benchmark any changes. The field is
      // copied with the column's length fixed at compile time, rather than
      // cut from the line: 57 to 29 ns per page line
      // (BM_WriteMessageLine/plain).
      const char* const field = line.data() + column.start();
      if (bits != 0) {
        out = PutEscapedField(out, std::string_view(field, column.length), bits,
                              entities);
      } else {
        std::memcpy(out, field, column.length);
        out += column.length;
      }
    } else {
      const std::string_view field = FieldOf(line, column);
      out = bits != 0 ? PutEscapedField(out, field, bits, entities)
                      : Put(out, field);
    }
  }

  void DecodedTexts() {
    std::memcpy(out, times.text, kMessageTimesRoom);
    out += times.length;
  }
};

// Puts the page line with the bytes marked by LineEscapeBits<kHighBytes>
// replaced by their entries of `fieldEntities`, or in the message code of
// kLinkEntities.
template <bool kHighBytes>
void PutPageLine(TextWriter& page, const EntityTable& fieldEntities,
                 const PairEntityTable* fieldPairs, std::int64_t messageNumber,
                 std::string_view line, MessageTimes times) {
  const LineEscapeBits<kHighBytes> escapeBits(line);
  char* const room = page.Room(kPageLineRoom);
  char* const out = room + FormatNumberText(messageNumber, room);
  if (line.size() >= kShownLength) {
    PiecePutter<true, kHighBytes> putter{
        out, line, escapeBits, fieldEntities, fieldPairs, times};
    PageLinePieces(putter);
    page.Commit(putter.out);
  } else {
    PiecePutter<false, kHighBytes> putter{
        out, line, escapeBits, fieldEntities, fieldPairs, times};
    PageLinePieces(putter);
    page.Commit(putter.out);
  }
}

}  // namespace

// Performance-critical (once per message); please benchmark any changes.
// The page line is put together in place in the page's buffer, its fields
// taken straight from `line` and escaped by the bit map of the bytes that
// need it, rather than written piece by piece with a byte-by-byte escaping:
// 140 to 29 ns per page line (BM_WriteMessageLine/plain). Without a code
// page the bytes above 127 are not looked at.
void WritePageLine(TextWriter& page, const PageEncoding& encoding,
                   std::int64_t messageNumber, std::string_view line,
                   MessageTimes times) {
  if (encoding.convertsHighBytes()) {
    PutPageLine<true>(page, encoding.fieldEntities(), &encoding.fieldPairs(),
                      messageNumber, line, times);
  } else {
    PutPageLine<false>(page, kHtmlEntities, nullptr, messageNumber, line,
                       times);
  }
}

}  // namespace boardbook
