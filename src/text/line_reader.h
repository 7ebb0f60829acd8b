// Reads the mailbox's text files line by line.
//
// The mailbox's line convention: a CR ends a line, and an LF directly after
// it belongs to the line end. An LF anywhere else is an ordinary byte, and so
// is a CR directly after such an LF. NUL bytes are invisible. A Ctrl-Z marks
// the end of the file; nothing after it is read. A last line without a line
// end counts like any other.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/env.h"
#include "text/text.h"

namespace boardbook {

class LineReader {
 public:
  // `file` must outlive the reader.
  explicit LineReader(ReadableFile& file);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True exactly when no byte is left or the next byte is a Ctrl-Z.
  // Throws Failure when the file cannot be read.
  bool AtEnd();

  // Replaces `line` with the next line, without its line end.
  // Requires !AtEnd(): otherwise throws Failure 62. A line longer than
  // kMaxTextLength throws Failure 5; memory stays bounded by that length.
  void ReadLine(Text& line);

 private:
  static constexpr std::size_t kBufferSize = 128 * 1024;

  // Makes at least one unread byte available; false at the end of the file.
  bool Fill();
  void Append(Text& line, const char* data, std::size_t length);

  ReadableFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool fileExhausted_ = false;
  bool endMarkSeen_ = false;  // a Ctrl-Z stands next; nothing more is read
  bool nulPending_ = false;   // NULs after a line-ending CR were skipped
};

}  // namespace boardbook
