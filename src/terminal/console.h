// The console: text lines ended by CR LF on an 80-column screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "terminal/stream_output.h"

namespace boardbook {

class Console {
 public:
  static constexpr std::size_t kWidth = 80;

  // Writes to the file descriptor `fd` (standard output by default). Output
  // errors are ignored: the console never stops a run, and a console that
  // nobody reads never holds a run that a stop signal ends (StreamOutput).
  explicit Console(int fd = 1);
  ~Console();

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes `text` on the current line. When the line is not empty and the
  // text does not fit into its rest, a new line is started first. Every
  // byte counts as one column.
  void Write(std::string_view text);

  // Ends the current line.
  void EndLine();

  void WriteLine(std::string_view text) {
    Write(text);
    EndLine();
  }

  // Hands what is buffered to the host.
  void Flush();

 private:
  StreamOutput output_;
  std::size_t column_ = 0;
  std::string pending_;
};

}  // namespace boardbook
