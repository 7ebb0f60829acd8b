#include "terminal/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "terminal/signals.h"
#include "terminal/standard_streams.h"

namespace boardbook {
namespace {

constexpr unsigned char kEscapeByte = 27;
// How long the rest of an escape sequence may take to arrive.
constexpr int kSequenceWaitMilliseconds = 40;

bool IsSequenceFinal(unsigned char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// Blocks SIGTTOU and SIGTTIN while it lives: a terminal that another process
// group took over meanwhile then refuses a read (EIO) and lets the modes be
// set, instead of stopping the process.
class TerminalSignalsBlocked {
 public:
  TerminalSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTTOU);
    sigaddset(&blocked, SIGTTIN);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~TerminalSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  TerminalSignalsBlocked(const TerminalSignalsBlocked&) = delete;
  TerminalSignalsBlocked& operator=(const TerminalSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

StandardInputKeyboard::StandardInputKeyboard(int fd)
    : fd_(fd),
      isTerminal_(isatty(fd) == 1),
      // An input that never waits is read without the wait for a stop
      // signal, which costs three system calls per line of the board
      // index: a re-run over 5,000 boards made 100,135 calls with the wait
      // and 85,136 without (70,134 since, with fewer calls for the pages).
      readsWithoutWaiting_(!isTerminal_ && NeverWaits(fd)) {
  if (isTerminal_ && InForeground()) {
    const TerminalSignalsBlocked blocked;
    TakeTerminal();
  }
}

StandardInputKeyboard::~StandardInputKeyboard() {
  if (modesSet_) RestoreTerminal();
}

bool StandardInputKeyboard::InForeground() const {
  const pid_t foreground = tcgetpgrp(fd_);
  return foreground >= 0 && foreground == getpgrp();
}

void StandardInputKeyboard::TakeTerminal() {
  struct termios now;
  if (tcgetattr(fd_, &now) != 0) return;
  if (modesSet_ && SameModes(now, ours_)) return;
  struct termios keys = now;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &keys) != 0) return;
  // The terminal may not take every field as given: what it holds now is
  // what counts as ours.
  if (tcgetattr(fd_, &ours_) != 0) ours_ = keys;
  modesSet_ = true;
  KeepTerminalToRestore(fd_, now, ours_);
}

KeyPoll StandardInputKeyboard::Poll() {
  if (StopSignalReceived() != 0) return KeyPoll::kStopSignal;
  const KeyPoll key = isTerminal_ ? PollTerminal() : PollStream();
  return StopSignalReceived() != 0 ? KeyPoll::kStopSignal : key;
}

int StandardInputKeyboard::StopSignal() const { return StopSignalReceived(); }

int StandardInputKeyboard::HoldStopSignals() {
  return boardbook::HoldStopSignals();
}

bool StandardInputKeyboard::ReadWithin(int waitMilliseconds,
                                       unsigned char& byte) {
  struct pollfd waiting {
    fd_, POLLIN, 0
  };
  for (;;) {
    const int ready = poll(&waiting, 1, waitMilliseconds);
    if (ready < 0 && RetryAfter(errno)) continue;
    if (ready <= 0) return false;
    const ssize_t count = read(fd_, &byte, 1);
    if (count < 0 && RetryAfter(errno)) continue;
    return count == 1;
  }
}

KeyPoll StandardInputKeyboard::PollTerminal() {
  const TerminalSignalsBlocked blocked;
  if (!InForeground()) return KeyPoll::kNothing;
  // A job brought back to the foreground finds the modes that its shell
  // set; it sets its own again.
  TakeTerminal();

  unsigned char byte = 0;
  if (!ReadWithin(0, byte)) return KeyPoll::kNothing;
  if (byte != kEscapeByte) return KeyPoll::kOtherKey;

  unsigned char next = 0;
  if (!ReadWithin(kSequenceWaitMilliseconds, next)) return KeyPoll::kEscape;
  // The rest of the key's sequence: ESC [ parameters final, ESC O letter,
  // or ESC and one more byte.
  if (next == '[') {
    unsigned char part = 0;
    while (ReadWithin(kSequenceWaitMilliseconds, part) &&
           !IsSequenceFinal(part)) {
    }
  } else if (next == 'O') {
    unsigned char letter = 0;
    ReadWithin(kSequenceWaitMilliseconds, letter);
  }
  return KeyPoll::kOtherKey;
}

KeyPoll StandardInputKeyboard::PollStream() {
  unsigned char byte = 0;
  for (;;) {
    if (!readsWithoutWaiting_ && !WaitForInputOrStop(fd_)) {
      return KeyPoll::kStopSignal;
    }
    const ssize_t count = read(fd_, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (StopSignalReceived() != 0) return KeyPoll::kStopSignal;
      continue;
    }
    if (count != 1) return KeyPoll::kInputEnded;
    return byte == kEscapeByte ? KeyPoll::kEscape : KeyPoll::kOtherKey;
  }
}

}  // namespace boardbook
