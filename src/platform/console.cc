/*
 * Gathers output in a buffer that goes to the descriptor at each line end, on Flush and on
 * destruction; a text too long for the rest of its row first starts a new one.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

namespace boardbook {

Console::Console(int fd) : fd_(fd) {}

Console::~Console() { Flush(); }

void Console::Write(std::string_view text) {
  if (column_ > 0 && column_ + text.size() > kWidth) EndLine();
  pending_.append(text);
  // Modulo, since a text longer than a row runs on over several.
  column_ = (column_ + text.size()) % kWidth;
}

void Console::EndLine() {
  pending_.append("\r\n");
  column_ = 0;
  Flush();
}

void Console::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t count =
        write(fd_, pending_.data() + done, pending_.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // a closed or full console loses its output
    done += static_cast<std::size_t>(count);
  }
  pending_.clear();
}

}  // namespace boardbook
