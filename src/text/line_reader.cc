#include "text/line_reader.h"

#include <array>
#include <cstring>

#include "text/failure.h"

namespace boardbook {
namespace {

constexpr char kNul = 0;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndMark = 26;  // Ctrl-Z

constexpr std::array<bool, 256> MakeSpecialBytes() {
  std::array<bool, 256> special{};
  special[kNul] = special[kLineFeed] = special[kCarriageReturn] =
      special[kEndMark] = true;
  return special;
}

constexpr std::array<bool, 256> kSpecialBytes = MakeSpecialBytes();

}  // namespace

LineReader::LineReader(ReadableFile& file)
    : file_(file), buffer_(new char[kBufferSize]) {}

bool LineReader::Fill() {
  if (position_ < filled_) return true;
  if (fileExhausted_) return false;
  position_ = 0;
  filled_ = file_.Read(buffer_.get(), kBufferSize);
  if (filled_ == 0) fileExhausted_ = true;
  return filled_ > 0;
}

bool LineReader::AtEnd() {
  if (nulPending_) return false;
  if (endMarkSeen_) return true;
  if (!Fill()) return true;
  if (buffer_[position_] == kEndMark) endMarkSeen_ = true;
  return endMarkSeen_;
}

void LineReader::Append(Text& line, const char* data, std::size_t length) {
  if (line.size() + length > kMaxTextLength) {
    throw Failure(FailureNumber::kInvalidArgument,
                  "line longer than 32767 bytes");
  }
  line.append(data, length);
}

void LineReader::ReadLine(Text& line) {
  if (AtEnd()) {
    throw Failure(FailureNumber::kInputPastEnd, "read past the end of a file");
  }
  line.clear();
  nulPending_ = false;
  bool afterOrdinaryLineFeed = false;

  while (Fill()) {
    const char* const data = buffer_.get();
    // Copy the run of ordinary bytes up to the next special one in one go.
    std::size_t runEnd = position_;
    while (runEnd < filled_ &&
           !kSpecialBytes[static_cast<unsigned char>(data[runEnd])]) {
      ++runEnd;
    }
    if (runEnd > position_) {
      Append(line, data + position_, runEnd - position_);
      afterOrdinaryLineFeed = false;
      position_ = runEnd;
      if (position_ == filled_) continue;
    }

    const char byte = data[position_];
    if (byte == kNul) {
      ++position_;
    } else if (byte == kEndMark) {
      endMarkSeen_ = true;
      return;
    } else if (byte == kLineFeed) {
      Append(line, &byte, 1);
      afterOrdinaryLineFeed = true;
      ++position_;
    } else if (afterOrdinaryLineFeed) {  // a CR directly after an ordinary LF
      Append(line, &byte, 1);
      afterOrdinaryLineFeed = false;
      ++position_;
    } else {  // a line-ending CR: it takes an LF after it, NULs between
      ++position_;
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
      return;
    }
  }
}

}  // namespace boardbook
