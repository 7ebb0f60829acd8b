#include "boards/board_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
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

// The bits of `column` in its half of a 128-bit map of a line's bytes.
constexpr std::uint64_t ColumnBits(Column column) {
  return ((std::uint64_t{1} << column.length) - 1)
         << ((column.position - 1) % 64);
}

// The room a page line may take in the page's buffer: the number, the fixed
// pieces (31 bytes, "<BR>" and the line end included), the date and time
// texts and every field escaped at its longest.
constexpr std::size_t PageLineRoom() {
  std::size_t room = kMaxNumberTextLength + 31 + DecodedMessageCode::kPutRoom;
  for (const Column column : kShownColumns) room += EscapedRoom(column.length);
  return room;
}
constexpr std::size_t kPageLineRoom = PageLineRoom();
static_assert(kPageLineRoom <= TextWriter::kMaxRoom);

// The columns of a list line that its page shows, copied into a buffer that
// is zeroed after the line, with the bytes that need an HTML entity marked.
// The buffer holds the read-ahead that PutHtmlEscaped needs.
class ShownColumns {
 public:
  static constexpr std::size_t kLength = 128;

  explicit ShownColumns(std::string_view line)
      : size_(std::min(line.size(), kLength)) {
    // Zeroed after the line, and copied in fixed blocks of 16 bytes, where
    // need be overlapping: much cheaper here than a copy of any length.
    const char* const from = line.data();
    if (size_ >= 64) {
      std::memset(bytes_ + 64, 0, sizeof bytes_ - 64);
      std::memcpy(bytes_, from, 64);
      std::memcpy(bytes_ + size_ - 64, from + size_ - 64, 64);
    } else {
      std::memset(bytes_, 0, sizeof bytes_);
      if (size_ >= 16) {
        for (std::size_t at = 0; at + 16 <= size_; at += 16) {
          std::memcpy(bytes_ + at, from + at, 16);
        }
        std::memcpy(bytes_ + size_ - 16, from + size_ - 16, 16);
      } else {
        for (std::size_t at = 0; at < size_; ++at) bytes_[at] = from[at];
      }
    }
    escapeBits_[0] = EscapeBitsOf64(bytes_);
    escapeBits_[1] = EscapeBitsOf64(bytes_ + 64);
  }

  // The characters of the line at `column`: shorter when the line ends
  // inside it, empty when it ends before it.
  std::string_view Field(Column column) const {
    const std::size_t start = column.position - 1;
    if (start >= size_) return {};
    return std::string_view(bytes_ + start,
                            std::min(column.length, size_ - start));
  }

  // The escape bits of the field at `column`, from bit 0 for its first
  // byte. Every column lies within one half of the buffer.
  std::uint64_t EscapeBits(Column column) const {
    const std::size_t start = column.position - 1;
    return (escapeBits_[start / 64] & ColumnBits(column)) >> (start % 64);
  }

  // True when the line reaches to the last shown column, as every real list
  // line does: each field is then its whole column.
  bool IsWhole() const { return size_ >= kShownLength; }

  // Field(column) of a line that IsWhole.
  std::string_view WholeField(Column column) const {
    return std::string_view(bytes_ + column.position - 1, column.length);
  }

 private:
  alignas(16) char bytes_[kLength + kEscapeReadAhead + 1];
  std::size_t size_;
  std::uint64_t escapeBits_[2];
};

constexpr bool WithinOneHalf(Column column) {
  const std::size_t start = column.position - 1;
  return column.length < 64 &&
         start / 64 == (start + column.length - 1) / 64 &&
         start + column.length <= ShownColumns::kLength;
}
static_assert(std::all_of(std::begin(kShownColumns), std::end(kShownColumns),
                          WithinOneHalf));

// "00" to "99", two characters each.
constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> kDigitPairs = MakeDigitPairs();

// Puts NumberText(number) at `out`, which must have room for
// kMaxNumberTextLength bytes; returns its end. Message numbers are positive
// and have at most 8 digits, and they are formatted here two digits at a
// time; other numbers go to FormatNumberText.
char* PutNumberText(char* out, std::int64_t number) {
  if (number <= 0 || number >= 100000000) {
    return out + FormatNumberText(number, out);
  }
  char digits[16];
  char* const end = digits + 8;
  char* first = end;
  for (; number >= 100; number /= 100) {
    first -= 2;
    std::memcpy(first, &kDigitPairs[2 * (number % 100)], 2);
  }
  if (number >= 10) {
    first -= 2;
    std::memcpy(first, &kDigitPairs[2 * number], 2);
  } else {
    *--first = static_cast<char>('0' + number);
  }
  *out = ' ';  // the sign position of a positive number
  std::memcpy(out + 1, first, 8);  // the digits, padded by what follows
  return out + 1 + (end - first);
}

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Puts the field at `column`, escaped for HTML.
char* PutField(char* out, const ShownColumns& shown, Column column) {
  return PutHtmlEscaped(out, shown.Field(column), shown.EscapeBits(column));
}

// PutField for a line that IsWhole: the field has the length of its column.
// Most fields need no escaping and are copied as they are.
char* PutWholeField(char* out, const ShownColumns& shown, Column column) {
  const std::string_view field = shown.WholeField(column);
  const std::uint64_t escapeBits = shown.EscapeBits(column);
  if (escapeBits != 0) return PutHtmlEscaped(out, field, escapeBits);
  std::memcpy(out, field.data(), column.length);
  return out + column.length;
}

// Puts a page line after its number, each field put by `putField`.
template <typename PutFieldFunction>
char* PutPieces(char* out, const ShownColumns& shown,
                const DecodedMessageCode& decoded, PutFieldFunction putField) {
  out = Put(out, ") ");
  out = putField(out, shown, kCols9to14);
  out = Put(out, " ");
  out = decoded.PutDateAndTimeText(out);
  out = Put(out, " <A HREF=\"");
  out = putField(out, shown, kMessageCode);
  out = Put(out, "\">");
  out = putField(out, shown, kLinkText);
  out = Put(out, "</A> ");
  out = putField(out, shown, kCols25to37);
  out = Put(out, "  ");
  out = putField(out, shown, kCols39to50);
  out = Put(out, "  ");
  out = putField(out, shown, kCols52to54);
  return Put(out, "<BR>\r\n");
}

Text BoardFilePath(const RunState& run, std::string_view fileName) {
  return JoinTexts({run.settings.infoPath, "\\", run.boardEntry.boardPath,
                    "\\", fileName},
                   "board file path");
}

// Releases whatever the step holds and deletes the board's page; a failure
// on the way is of no concern, the page is gone or was never there.
void DropPage(RunState& run, std::unique_ptr<ReadableFile>& messageList) {
  messageList.reset();
  run.pageStream.Abandon();
  try {
    run.env.Delete(BoardFilePath(run, "list.htm"));
  } catch (const Failure&) {
  }
}

}  // namespace

void WriteMessageLine(TextWriter& page, std::int64_t messageNumber,
                      std::string_view line) {
  const ShownColumns shown(line);
  const DecodedMessageCode decoded =
      DecodeMessageCode(shown.Field(kMessageCode));

  // The line is put together in the page's buffer.
  char* const room = page.Room(kPageLineRoom);
  char* out = PutNumberText(room, messageNumber);
  if (shown.IsWhole()) {
    out = PutPieces(out, shown, decoded, PutWholeField);
  } else {
    out = PutPieces(out, shown, decoded, PutField);
  }
  page.Commit(out);
}

void BoardStep(RunState& run) {
  BoardEntry& entry = run.boardEntry;
  std::unique_ptr<ReadableFile> messageList;
  try {
    messageList = run.env.OpenForReading(BoardFilePath(run, "list.bcm"));
    if (messageList->Length() == 0) {
      DropPage(run, messageList);
      return;
    }
    run.pageStream.Open(BoardFilePath(run, "list.htm"), WriteMode::kCreate);
    run.pageTitle = JoinTexts(
        {run.settings.boxHeader, " - List Board ", entry.boardPath},
        "page title");
    PageHead(run.pageStream, run.pageTitle);

    std::int64_t messageCount = 0;
    LineReader reader(*messageList);
    while (!reader.AtEnd()) {
      ++messageCount;
      WriteMessageLine(run.pageStream, messageCount, reader.NextLine());
    }
    PageFoot(run.pageStream);
    run.pageStream.Close();
    messageList.reset();

    entry.listedLevel = entry.entryLevel;
    entry.countText = BareNumberText(messageCount);
  } catch (const Failure& failure) {
    entry.boardStatus = "   error" + NumberText(failure.code());
    DropPage(run, messageList);
  }
}

}  // namespace boardbook
