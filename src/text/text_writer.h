// A buffered output text stream for the pages.
//
// Bytes are written unchanged; a line is ended with CR LF only when the writer
// says so, so one line of a page may be written in many pieces. Buffered output
// reaches the file at the latest when the stream is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "text/writable_file.h"

namespace boardbook {

class TextWriter {
 public:
  TextWriter();
  ~TextWriter();

  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Makes `file` the file this stream writes to. Requires !IsOpen().
  void Open(std::unique_ptr<WritableFile> file);

  bool IsOpen() const { return file_ != nullptr; }

  // Write bytes to the open stream. Throw Failure when a buffer flush fails;
  // the bytes that did not reach the file are then dropped.
  void Write(std::string_view text) {
    if (text.size() <= kBufferSize - used_) {
      // An empty view may carry no pointer at all, which memcpy must not get.
      if (!text.empty()) {
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
      }
      used_ += text.size();
    } else {
      WriteSlow(text);
    }
  }
  void WriteLineEnd() { Write("\r\n"); }
  void WriteLine(std::string_view text) {
    Write(text);
    WriteLineEnd();
  }
  // For writing a piece of at most `size` bytes in place: returns room for
  // them at the end of the buffer, after writing out what is buffered when
  // the room is short. Requires size <= kMaxRoom. Throws a flush's Failure.
  // Nothing counts as written until Commit(end) marks the bytes put in the
  // room up to `end`.
  static constexpr std::size_t kMaxRoom = 64 * 1024;
  char* Room(std::size_t size) {
    if (size > kBufferSize - used_) Flush();
    return buffer_.get() + used_;
  }
  void Commit(const char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.get());
  }

  // Writes what is buffered and closes the stream. Closing a stream that is
  // not open does nothing. After the call the stream is closed even when it
  // throws Failure.
  void Close();

  // Closes the stream without writing what is buffered. Never fails.
  void Abandon();

 private:
  static constexpr std::size_t kBufferSize = 512 * 1024;
  static_assert(kMaxRoom <= kBufferSize);

  void WriteSlow(std::string_view text);
  void Flush();

  std::unique_ptr<WritableFile> file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace boardbook
