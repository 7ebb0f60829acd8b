#include "terminal/signals.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace boardbook {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kHandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                   SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN};
static_assert(std::size(kHandledSignals) == RunSignals::kHandledCount);

// What the handlers reach. The terminal fields are written only while
// `terminalKnown` is 0, so a handler never sees them half written.
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t terminalKnown = 0;
struct {
  int fd = -1;
  struct termios saved {};
  struct termios ours {};
} terminal;

void EndAtOnce(int signalNumber) {
  RestoreTerminal();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);  // delivered when the handler returns
}

void OnStopSignal(int signalNumber) {
  if (stopSignal == 0) {
    stopSignal = signalNumber;
    return;
  }
  EndAtOnce(signalNumber);
}

bool IsStopSignal(int signalNumber) {
  for (const int stop : kStopSignals) {
    if (stop == signalNumber) return true;
  }
  return false;
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int stop : kStopSignals) sigaddset(&set, stop);
  return set;
}

}  // namespace

RunSignals::RunSignals() {
  stopSignal = 0;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    const int signalNumber = kHandledSignals[i];
    sigaction(signalNumber, nullptr, &previous_[i]);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a stop signal ends a call that waits (a read of a
    // FIFO, a write to a pipe that nobody reads) with EINTR, and every loop
    // that meets EINTR asks StopSignalReceived before it tries again.
    action.sa_flags = 0;
    if (IsStopSignal(signalNumber) || signalNumber == SIGQUIT) {
      if (previous_[i].sa_handler == SIG_IGN) continue;
    }
    if (IsStopSignal(signalNumber)) {
      // A second stop signal must not come while the first is handled.
      for (const int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
      action.sa_handler = OnStopSignal;
    } else if (signalNumber == SIGQUIT) {
      action.sa_handler = EndAtOnce;
    } else {
      action.sa_handler = SIG_IGN;
    }
    sigaction(signalNumber, &action, nullptr);
  }
}

RunSignals::~RunSignals() {
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &previous_[i], nullptr);
  }
}

int StopSignalReceived() { return stopSignal; }

namespace {

// Waits until `fd` reports one of `events` (or an error) or a stop signal
// has arrived; false when a stop signal has arrived.
bool WaitForEventOrStop(int fd, short events) {
  const sigset_t stops = StopSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stops, &previous);
  // With the stop signals blocked, none can arrive between this test and
  // the wait; ppoll lets them in while it waits.
  while (stopSignal == 0) {
    struct pollfd waiting {
      fd, events, 0
    };
    const int ready = ppoll(&waiting, 1, nullptr, &previous);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  const bool stopped = stopSignal != 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return !stopped;
}

}  // namespace

int HoldStopSignals() {
  const sigset_t stops = StopSignalSet();
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  if (stopSignal != 0) return stopSignal;
  // One that came while they were held waits for them.
  sigset_t pending;
  sigpending(&pending);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&stops, signalNumber) &&
        sigismember(&pending, signalNumber)) {
      return signalNumber;
    }
  }
  return 0;
}

bool WaitForInputOrStop(int fd) { return WaitForEventOrStop(fd, POLLIN); }

bool WaitForRoomOrStop(int fd) { return WaitForEventOrStop(fd, POLLOUT); }

bool RetryAfter(int error) { return error == EINTR && stopSignal == 0; }

bool SameModes(const struct termios& a, const struct termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag ||
      a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag ||
      cfgetispeed(&a) != cfgetispeed(&b) ||
      cfgetospeed(&a) != cfgetospeed(&b)) {
    return false;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

void KeepTerminalToRestore(int fd, const struct termios& saved,
                           const struct termios& ours) {
  terminalKnown = 0;
  terminal.fd = fd;
  terminal.saved = saved;
  terminal.ours = ours;
  terminalKnown = 1;
}

void RestoreTerminal() {
  if (!terminalKnown) return;
  terminalKnown = 0;
  // A blocked SIGTTOU lets a background process set the modes without
  // being stopped.
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  struct termios now;
  if (tcgetattr(terminal.fd, &now) == 0 && SameModes(now, terminal.ours)) {
    tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace boardbook
