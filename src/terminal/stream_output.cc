#include "terminal/stream_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "terminal/signals.h"
#include "terminal/standard_streams.h"

namespace boardbook {
namespace {

// True when `fd` takes a write now (or reports an error that the write
// will tell).
bool HasRoomNow(int fd) {
  struct pollfd waiting {
    fd, POLLOUT, 0
  };
  return poll(&waiting, 1, 0) > 0;
}

}  // namespace

StreamOutput::StreamOutput(int fd) : fd_(fd), neverWaits_(NeverWaits(fd)) {}

bool StreamOutput::Write(std::string_view data) {
  while (!data.empty()) {
    std::size_t chunk = data.size();
    if (!neverWaits_) {
      if (!WaitForRoomOrStop(fd_) && !HasRoomNow(fd_)) return false;
      // A pipe that has room takes this much without waiting.
      chunk = std::min<std::size_t>(chunk, PIPE_BUF);
    }
    const ssize_t count = write(fd_, data.data(), chunk);
    if (count < 0 && errno == EINTR) continue;  // the wait tells a stop
    if (count <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

LineOutputBuffer::int_type LineOutputBuffer::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof())) return 0;
  pending_.push_back(traits_type::to_char_type(byte));
  if (pending_.back() == '\n') WriteLines();
  return byte;
}

std::streamsize LineOutputBuffer::xsputn(const char* data,
                                         std::streamsize count) {
  pending_.append(data, static_cast<std::size_t>(count));
  WriteLines();
  return count;
}

int LineOutputBuffer::sync() {
  output_.Write(pending_);
  pending_.clear();
  return 0;
}

void LineOutputBuffer::WriteLines() {
  const std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  output_.Write(std::string_view(pending_).substr(0, end + 1));
  pending_.erase(0, end + 1);
}

}  // namespace boardbook
