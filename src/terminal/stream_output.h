// Output to a standard stream, the console or standard error, that may be a
// pipe or a terminal whose reader has stopped reading.
#pragma once

#include <streambuf>
#include <string>
#include <string_view>

namespace boardbook {

// Writes to the descriptor `fd` without ever holding a stopped run: it
// waits for room only until a stop signal arrives (see
// terminal/signals.h); from then on it writes what the stream takes at once
// and drops the rest. A stream whose writes never wait (a regular file,
// /dev/null) is written directly.
class StreamOutput {
 public:
  explicit StreamOutput(int fd);

  // Writes all of `data`; false when some of it was dropped: the stream
  // has failed (a closed pipe, a full disk) or, after a stop signal, has
  // no room.
  bool Write(std::string_view data);

 private:
  int fd_;
  bool neverWaits_;
};

// A stream buffer that hands each line whole to a StreamOutput, so that a
// line of a report is one write (lines of runs that share a log do not
// mix). Output errors are dropped.
class LineOutputBuffer final : public std::streambuf {
 public:
  explicit LineOutputBuffer(StreamOutput& output) : output_(output) {}
  ~LineOutputBuffer() override { sync(); }

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  // Hands over every whole line that `pending_` holds.
  void WriteLines();

  StreamOutput& output_;
  std::string pending_;
};

}  // namespace boardbook
