#include "boards/board_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "boards/html_escape.h"
#include "boards/message_code.h"
#include "index/page_frame.h"
#include "text/failure.h"
#include "text/line_reader.h"

namespace boardbook {
namespace {

// The columns of a list line, from position 1.
struct Column {
  std::size_t position;
  std::size_t length;
};
constexpr Column kMessageCode{1, 7};
constexpr Column kCols9to14{9, 6};
constexpr Column kCols25to37{25, 13};
constexpr Column kCols39to50{39, 12};
constexpr Column kCols52to54{52, 3};
constexpr Column kLinkText{79, 38};
constexpr Column kShownColumns[] = {kMessageCode, kCols9to14, kCols25to37,
                                    kCols39to50,  kCols52to54, kLinkText};
// The last column that the page shows, the end of the link text.
constexpr std::size_t kShownLength = kLinkText.position + kLinkText.length - 1;

// The characters of `line` at `column`: shorter when the line ends inside
// it, empty when it ends before it.
std::string_view Field(std::string_view line, Column column) {
  const std::size_t start = std::min(column.position - 1, line.size());
  return line.substr(start, column.length);
}

// The room a page line may take in the page's buffer: the number, the fixed
// pieces (31 bytes, "<BR>" and the line end included), the date and time
// texts and every field escaped at its longest.
constexpr std::size_t PageLineRoom() {
  std::size_t room = kMaxNumberTextLength + 31 + kDecodedTextsRoom;
  for (const Column column : kShownColumns) room += EscapedRoom(column.length);
  return room;
}
constexpr std::size_t kPageLineRoom = PageLineRoom();
static_assert(kPageLineRoom <= TextWriter::kMaxRoom);

// Blocks of 16 bytes of a whole list line that hold every shown column.
constexpr std::size_t kShownBlocks[] = {0, 24, 38, 78, 94, 100};

constexpr bool ShownBlocksFit() {
  for (const std::size_t offset : kShownBlocks) {
    // Within the line, and within one map of LineEscapeBits.
    if (offset + 16 > kShownLength || offset % 64 + 16 > 64) return false;
  }
  for (const Column column : kShownColumns) {
    for (std::size_t at = column.position - 1;
         at < column.position - 1 + column.length; ++at) {
      bool covered = false;
      for (const std::size_t offset : kShownBlocks) {
        covered = covered || (at >= offset && at < offset + 16);
      }
      if (!covered) return false;
    }
  }
  return true;
}
static_assert(ShownBlocksFit());

// Which bytes of the shown columns of a list line need an HTML entity: two
// maps of 64 bytes, each column within one of them. Of a line that reaches
// to the last shown column only the blocks of kShownBlocks are looked at.
class LineEscapeBits {
 public:
  explicit LineEscapeBits(std::string_view line) {
    if (line.size() >= kShownLength) {
      for (const std::size_t offset : kShownBlocks) {
        const std::uint64_t block = EscapeBitsOf16(line.data() + offset);
        bits_[offset / 64] |= block << (offset % 64);
      }
    } else {
      bits_[0] = EscapeBitsOf(line);
      bits_[1] = line.size() > 64 ? EscapeBitsOf(line.substr(64)) : 0;
    }
  }

  // The bits of the field at `column`, from bit 0 for its first byte.
  std::uint64_t Of(Column column) const {
    const std::size_t start = column.position - 1;
    const std::uint64_t columnBits = (std::uint64_t{1} << column.length) - 1;
    return bits_[start / 64] >> (start % 64) & columnBits;
  }

 private:
  std::uint64_t bits_[2] = {};
};

constexpr bool WithinOneMap(Column column) {
  const std::size_t start = column.position - 1;
  return column.length < 64 && start / 64 == (start + column.length - 1) / 64;
}
static_assert(WithinOneMap(kMessageCode) && WithinOneMap(kCols9to14) &&
              WithinOneMap(kCols25to37) && WithinOneMap(kCols39to50) &&
              WithinOneMap(kCols52to54) && WithinOneMap(kLinkText));

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Puts a field that has bytes to escape. PutHtmlEscaped reads past the end
// of its text, so the field is copied first. Few fields have such bytes:
// kept out of line, so that PutWholeField stays small enough to be inlined
// with its fixed lengths (in a hardened build the fortified copy here would
// otherwise tip it over: 1,000,000 lines took 0.120 s instead of 0.090 s).
[[gnu::noinline]] char* PutEscapedField(char* out, std::string_view field,
                      std::uint64_t escapeBits) {
  char copy[64 + kEscapeReadAhead] = {};
  std::memcpy(copy, field.data(), field.size());
  return PutHtmlEscaped(out, std::string_view(copy, field.size()), escapeBits);
}

// Puts the field at `column`, escaped for HTML.
char* PutField(char* out, std::string_view line,
               const LineEscapeBits& escapeBits, Column column) {
  const std::string_view field = Field(line, column);
  const std::uint64_t bits = escapeBits.Of(column);
  return bits != 0 ? PutEscapedField(out, field, bits) : Put(out, field);
}

// PutField for a line that reaches to the last shown column, as every real
// list line does: each field is its whole column, which is copied with a
// length fixed here.
char* PutWholeField(char* out, std::string_view line,
                    const LineEscapeBits& escapeBits, Column column) {
  const char* const field = line.data() + column.position - 1;
  const std::uint64_t bits = escapeBits.Of(column);
  if (bits != 0) {
    return PutEscapedField(out, std::string_view(field, column.length), bits);
  }
  std::memcpy(out, field, column.length);
  return out + column.length;
}

// Puts a page line after its number, each field put by `putField`.
// `decodedTexts` are the message code's date and time texts, followed by
// the rest of their room.
template <typename PutFieldFunction>
char* PutPieces(char* out, std::string_view line, const char* decodedTexts,
                std::size_t decodedLength, const LineEscapeBits& escapeBits,
                PutFieldFunction putField) {
  out = Put(out, ") ");
  out = putField(out, line, escapeBits, kCols9to14);
  out = Put(out, " ");
  std::memcpy(out, decodedTexts, kDecodedTextsRoom);
  out += decodedLength;
  out = Put(out, " <A HREF=\"");
  out = putField(out, line, escapeBits, kMessageCode);
  out = Put(out, "\">");
  out = putField(out, line, escapeBits, kLinkText);
  out = Put(out, "</A> ");
  out = putField(out, line, escapeBits, kCols25to37);
  out = Put(out, "  ");
  out = putField(out, line, escapeBits, kCols39to50);
  out = Put(out, "  ");
  out = putField(out, line, escapeBits, kCols52to54);
  return Put(out, "<BR>\r\n");
}

Text BoardFilePath(std::string_view infoPath, std::string_view boardPath,
                   std::string_view fileName) {
  return JoinTexts({infoPath, "\\", boardPath, "\\", fileName},
                   "board file path");
}

// Releases whatever the step holds and deletes the board's page; a failure
// on the way is of no concern, the page is gone or was never there.
void DropPage(Env& env, std::string_view infoPath, std::string_view boardPath,
              TextWriter& pageStream,
              std::unique_ptr<ReadableFile>& messageList) {
  messageList.reset();
  pageStream.Abandon();
  try {
    env.Delete(BoardFilePath(infoPath, boardPath, "list.htm"));
  } catch (const Failure&) {
  }
}

}  // namespace

void WriteMessageLine(TextWriter& page, std::int64_t messageNumber,
                      std::string_view line) {
  // The code is decoded first: a line too short for it fails before
  // anything can reach the page.
  char decodedTexts[kDecodedTextsRoom];
  const char* const decodedEnd =
      DecodeMessageCode(Field(line, kMessageCode), decodedTexts);
  const auto decodedLength =
      static_cast<std::size_t>(decodedEnd - decodedTexts);
  const LineEscapeBits escapeBits(line);

  // The line is put together in the page's buffer, its fields taken straight
  // from `line`.
  char* const room = page.Room(kPageLineRoom);
  char* out = room + FormatNumberText(messageNumber, room);
  if (line.size() >= kShownLength) {
    out = PutPieces(out, line, decodedTexts, decodedLength, escapeBits,
                    PutWholeField);
  } else {
    out = PutPieces(out, line, decodedTexts, decodedLength, escapeBits,
                    PutField);
  }
  page.Commit(out);
}

void BoardStep(Env& env, std::string_view infoPath, std::string_view boxHeader,
               TextWriter& pageStream, Text& pageTitle, BoardEntry& entry) {
  std::unique_ptr<ReadableFile> messageList;
  try {
    messageList = env.OpenForReading(
        BoardFilePath(infoPath, entry.boardPath, "list.bcm"));
    if (messageList->Length() == 0) {
      DropPage(env, infoPath, entry.boardPath, pageStream, messageList);
      return;
    }
    pageStream.Open(BoardFilePath(infoPath, entry.boardPath, "list.htm"),
                    WriteMode::kCreate);
    pageTitle =
        JoinTexts({boxHeader, " - List Board ", entry.boardPath}, "page title");
    PageHead(pageStream, pageTitle);

    std::int64_t messageCount = 0;
    LineReader reader(*messageList);
    while (!reader.AtEnd()) {
      ++messageCount;
      WriteMessageLine(pageStream, messageCount, reader.NextLine());
    }
    PageFoot(pageStream);
    pageStream.Close();
    messageList.reset();
    env.Publish(BoardFilePath(infoPath, entry.boardPath, "list.htm"));

    entry.listedLevel = entry.entryLevel;
    entry.countText = BareNumberText(messageCount);
  } catch (const Failure& failure) {
    entry.boardStatus = "   error" + NumberText(failure.code());
    DropPage(env, infoPath, entry.boardPath, pageStream, messageList);
  }
}

}  // namespace boardbook
