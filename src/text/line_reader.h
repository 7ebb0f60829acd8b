// Reads the mailbox's text files line by line.
//
// The mailbox's line convention: a CR ends a line, and an LF directly after
// it belongs to the line end. An LF anywhere else is an ordinary byte, and so
// is a CR directly after such an LF. NUL bytes are invisible. A Ctrl-Z marks
// the end of the file; nothing after it is read. A last line without a line
// end counts like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <string_view>

#include "text/end_mark.h"
#include "text/env.h"
#include "text/text.h"
#include "text/warning.h"

namespace boardbook {

class LineReader {
 public:
  // `file` must outlive the reader. Failure reports and warnings name it as
  // the file names itself. `warn`, when given, hears of a file whose first
  // line runs to the file's end and holds LF bytes: a file with LF line
  // ends, which this convention reads as one line.
  explicit LineReader(ReadableFile& file, Warn warn = {});

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True exactly when no byte is left or the next byte is a Ctrl-Z.
  // Throws Failure when the file cannot be read.
  bool AtEnd() {
    if (nulPending_) return false;
    if (endMarkSeen_) return true;
    if (position_ == filled_) return AtEndOfBuffer();
    if (buffer_[position_] == kEndMark) endMarkSeen_ = true;
    return endMarkSeen_;
  }

  // Replaces `line` with the next line, without its line end.
  // Requires !AtEnd(): otherwise throws Failure 62. A line longer than
  // kMaxTextLength throws Failure 5, naming the file and the line's number;
  // memory stays bounded by that length.
  void ReadLine(Text& line) { line.assign(NextLine()); }

  // The next line, like ReadLine, without copying it when it lies whole in
  // the reader's buffer. The view is valid until the next call on the reader.
  std::string_view NextLine();

  // The number of the line read last, from 1 for the file's first line; 0
  // before the first.
  std::uint64_t LineNumber() const { return lineNumber_; }

 private:
  static constexpr std::size_t kBufferSize = 128 * 1024;

  // AtEnd when every buffered byte has been read.
  bool AtEndOfBuffer();

  // Makes at least one unread byte available; false at the end of the file.
  bool Fill();
  // Moves the buffered bytes from `start` to the read position into `line_`.
  void Keep(std::size_t start);
  // The line read so far: `line_` and the buffered bytes from `start`.
  std::string_view Finish(std::size_t start);
  // `line`, which ends at the end of the file; warns when it is the file's
  // first line and holds an LF.
  std::string_view LastLine(std::string_view line);
  // For the failure of a line too long: the hint that the file's lines end
  // with LF alone, when they seem to.
  std::string LineFeedHint(std::string_view partOfLine) const;

  ReadableFile& file_;
  Warn warn_;
  std::unique_ptr<char[]> buffer_;
  Text line_;  // the parts of a line that did not stay in the buffer
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool fileExhausted_ = false;
  bool endMarkSeen_ = false;  // a Ctrl-Z stands next; nothing more is read
  bool nulPending_ = false;   // NULs after a line-ending CR were skipped
  // Bytes of the file before the buffer's; read only off the common path.
  std::uint64_t bytesBeforeBuffer_ = 0;
  bool firstLine_ = false;  // the line being read began at the file's start
  std::uint64_t lineNumber_ = 0;
};

}  // namespace boardbook
