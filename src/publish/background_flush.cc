/*
 * Runs one syncfs at a time in a thread, with running_ telling Start whether it has ended.
 */
#include "publish/background_flush.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

namespace boardbook {

BackgroundFlush::~BackgroundFlush() { Wait(); }

void BackgroundFlush::Start(int fd) {
  if (running_.load()) {
    close(fd);
    return;
  }
  // A finished flush leaves thread_ joinable until joined, and assigning over a joinable thread
  // ends the program.
  Wait();
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  // Set before the thread starts, or it could overwrite the thread's own false.
  running_.store(true);
  try {
    thread_ = std::thread([this, fd] {
      syncfs(fd);
      close(fd);
      running_.store(false);
    });
  } catch (const std::system_error&) {
    running_.store(false);
    close(fd);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void BackgroundFlush::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace boardbook
