#include "text/line_reader.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/failure.h"
#include "text/vector_instructions.h"

namespace boardbook {
namespace {

constexpr char kNul = 0;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;

constexpr std::array<bool, 256> MakeSpecialBytes() {
  std::array<bool, 256> special{};
  special[kNul] = special[kLineFeed] = special[kCarriageReturn] =
      special[kEndMark] = true;
  return special;
}

constexpr std::array<bool, 256> kSpecialBytes = MakeSpecialBytes();

bool IsSpecial(char byte) {
  return kSpecialBytes[static_cast<unsigned char>(byte)];
}

// The position of the first special byte in data[from, to), or `to`.
// Every special byte is a control character (below 32), and ordinary text
// has hardly any of them: the scan looks for control characters a block at
// a time and tests each one it finds.
//
// Performance-critical (every byte of every file); please benchmark any
// changes. Per 10,000 list lines of 118 bytes (BM_ReadLines): 150 us with
// SSE2 blocks of 16 bytes, 231 us with words of 8 bytes (where SSE2 is
// missing), 909 us byte by byte.
std::size_t FindSpecial(const char* data, std::size_t from, std::size_t to) {
#if BOARDBOOK_SSE2
  // Bit i is set when byte i of the 16 bytes at `in` is a control character.
  const auto controlsAt = [](const char* in) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i maxControl = _mm_set1_epi8(31);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_min_epu8(block, maxControl), block)));
  };
  // Two blocks at a time: a line of text spans several.
  for (; to - from >= 32; from += 32) {
    std::uint32_t controls =
        controlsAt(data + from) | controlsAt(data + from + 16) << 16;
    for (; controls != 0; controls &= controls - 1) {
      const std::size_t at =
          from + static_cast<std::size_t>(std::countr_zero(controls));
      if (IsSpecial(data[at])) return at;
    }
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    while (to - from >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + from, 8);
      // The lowest marked byte is the first control character of the word.
      const std::uint64_t controls = (word - 32 * kOnes) & ~word & kHighBits;
      if (controls == 0) {
        from += 8;
        continue;
      }
      from += static_cast<std::size_t>(std::countr_zero(controls)) / 8;
      if (IsSpecial(data[from])) return from;
      ++from;
    }
  }
#endif
  while (from < to && !IsSpecial(data[from])) ++from;
  return from;
}

}  // namespace

LineReader::LineReader(ReadableFile& file, Warn warn)
    : file_(file), warn_(std::move(warn)), buffer_(new char[kBufferSize]) {}

bool LineReader::Fill() {
  if (position_ < filled_) return true;
  if (fileExhausted_) return false;
  bytesBeforeBuffer_ += filled_;
  position_ = 0;
  filled_ = file_.Read(buffer_.get(), kBufferSize);
  if (filled_ == 0) fileExhausted_ = true;
  return filled_ > 0;
}

bool LineReader::AtEndOfBuffer() {
  if (!Fill()) return true;
  if (buffer_[position_] == kEndMark) endMarkSeen_ = true;
  return endMarkSeen_;
}

void LineReader::Keep(std::size_t start) {
  const std::size_t length = position_ - start;
  if (line_.size() + length > kMaxTextLength) {
    throw Failure(
        FailureNumber::kInvalidArgument,
        file_.name() + " line " + std::to_string(lineNumber_) +
            ": a line longer than 32767 bytes" +
            LineFeedHint(std::string_view(buffer_.get() + start, length)));
  }
  line_.append(buffer_.get() + start, length);
}

std::string_view LineReader::Finish(std::size_t start) {
  if (line_.empty() && position_ - start <= kMaxTextLength) {
    return std::string_view(buffer_.get() + start, position_ - start);
  }
  Keep(start);
  return line_;
}

std::string LineReader::LineFeedHint(std::string_view partOfLine) const {
  const bool lineFeeds = line_.find(kLineFeed) != Text::npos ||
                         partOfLine.find(kLineFeed) != std::string_view::npos;
  return firstLine_ && lineFeeds
             ? "; its lines seem to end with LF alone, which ends no line"
             : "";
}

std::string_view LineReader::LastLine(std::string_view line) {
  if (firstLine_ && warn_ && line.find(kLineFeed) != std::string_view::npos) {
    warn_(file_.name() +
          " holds LF line ends but no CR: it is read as a single line");
  }
  return line;
}

std::string_view LineReader::NextLine() {
  // The common line first: it lies whole in the buffer, holds no special
  // byte and ends with CR LF. Performance-critical; please benchmark any
  // changes. Against the general loop below: 136 to 130 us per 10,000 list
  // lines (BM_ReadLines).
  if (!nulPending_ && !endMarkSeen_ && position_ < filled_ &&
      buffer_[position_] != kEndMark) {
    const char* const data = buffer_.get();
    const std::size_t end = FindSpecial(data, position_, filled_);
    if (end + 1 < filled_ && data[end] == kCarriageReturn &&
        data[end + 1] == kLineFeed && end - position_ <= kMaxTextLength) {
      const std::string_view line(data + position_, end - position_);
      position_ = end + 2;
      ++lineNumber_;
      return line;
    }
  }

  if (AtEnd()) {
    throw Failure(FailureNumber::kInputPastEnd,
                  "read past the end of " + file_.name());
  }
  ++lineNumber_;
  line_.clear();
  firstLine_ = bytesBeforeBuffer_ == 0 && position_ == 0;
  nulPending_ = false;
  bool afterOrdinaryLineFeed = false;
  // The bytes of the line from `start` to the read position are still only
  // in the buffer; they move to `line_` before the buffer is refilled.
  std::size_t start = position_;

  for (;;) {
    if (position_ == filled_) {
      Keep(start);
      if (!Fill()) return LastLine(line_);
      start = position_;
    }
    const char* const data = buffer_.get();
    const std::size_t special = FindSpecial(data, position_, filled_);
    if (special > position_) {
      afterOrdinaryLineFeed = false;
      position_ = special;
      if (position_ == filled_) continue;
    }

    const char byte = data[position_];
    if (byte == kNul) {
      Keep(start);
      start = ++position_;
    } else if (byte == kEndMark) {
      endMarkSeen_ = true;
      return LastLine(Finish(start));
    } else if (byte == kLineFeed) {
      afterOrdinaryLineFeed = true;
      ++position_;
    } else if (afterOrdinaryLineFeed) {  // a CR directly after an ordinary LF
      afterOrdinaryLineFeed = false;
      ++position_;
    } else {  // a line-ending CR: it takes an LF after it, NULs between
      const std::string_view line = Finish(start);
      ++position_;
      if (position_ < filled_ && data[position_] != kNul) {
        if (data[position_] == kLineFeed) ++position_;
        return line;  // the buffer was not refilled: `line` is still valid
      }
      if (line.data() != line_.data()) {
        line_.assign(line);  // the buffer may be refilled below
      }
      bool skippedNul = false;
      while (Fill() && buffer_[position_] == kNul) {
        ++position_;
        skippedNul = true;
      }
      if (Fill() && buffer_[position_] == kLineFeed) {
        ++position_;
      } else {
        nulPending_ = skippedNul;
      }
      return line_;
    }
  }
}

}  // namespace boardbook
