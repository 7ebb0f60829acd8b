// A flush of a file system that runs beside the program: syncfs in a thread
// of its own, so that the disk writes what the run has written so far while
// the run goes on, and the flush that must be waited for finds little left.
//
// Performance-critical: the first run over 5,000 boards of 20 lines (bench
// "5,000 boards of 20 lines, first run") waits for one syncfs of all its
// pages before it renames them; writing them out in the background during
// the run shortens that wait. Re-measure with bench/run.sh against a build
// without it (BENCH_BASELINE).
#pragma once

#include <atomic>
#include <thread>

namespace boardbook {

class BackgroundFlush {
 public:
  BackgroundFlush() = default;
  // Waits for a flush under way.
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Starts a syncfs of the file system of `fd`, which it takes over and
  // closes, unless one is under way (then `fd` is closed at once). The
  // thread blocks every signal, so that signals keep interrupting the
  // program's own calls. Never fails: where no thread can be started,
  // nothing is flushed ahead.
  void Start(int fd);

  // Waits until the flush under way, if any, has ended.
  void Wait();

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace boardbook
