#include "terminal/console.h"

namespace boardbook {

Console::Console(int fd) : output_(fd) {}

Console::~Console() { Flush(); }

void Console::Write(std::string_view text) {
  if (column_ > 0 && column_ + text.size() > kWidth) EndLine();
  pending_.append(text);
  column_ = (column_ + text.size()) % kWidth;
}

void Console::EndLine() {
  pending_.append("\r\n");
  column_ = 0;
  Flush();
}

void Console::Flush() {
  output_.Write(pending_);  // a closed or full console loses its output
  pending_.clear();
}

}  // namespace boardbook
