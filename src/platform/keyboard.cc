/*
 * Polls a descriptor for keys, choosing in the constructor between a terminal path, which returns
 * at once when nothing waits, and a stream path, which blocks for a byte. The terminal's modes are
 * saved in process-wide state before the signal handlers are installed, because both the handler
 * and the destructor restore from it; terminalChanged tells them whether there is anything to
 * undo. PollTerminal takes its bytes through ReadWithin, first without waiting, then with a short
 * wait that tells a lone Escape from a key sequence.
 */
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace boardbook {
namespace {

constexpr unsigned char kEscapeByte = 27;
// How long the rest of an escape sequence may take to arrive.
constexpr int kSequenceWaitMilliseconds = 40;

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal modes to restore. A signal handler can reach nothing else, so
// this is the one piece of process-wide state; only the keyboard object
// sets it, and at most one exists.
struct SavedTerminal {
  int fd = -1;
  struct termios modes {};
  struct sigaction previous[sizeof(kRestoringSignals) / sizeof(int)] = {};
};
SavedTerminal savedTerminal;
volatile std::sig_atomic_t terminalChanged = 0;

void RestoreAndReraise(int signalNumber) {
  if (terminalChanged) {
    tcsetattr(savedTerminal.fd, TCSANOW, &savedTerminal.modes);
    terminalChanged = 0;
  }
  // With the default action back in place, the raised signal ends the process as if it had never
  // been caught, so the parent sees the true cause.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// In ESC [ 3 ~ the "3" (0x33) is below the range and reading goes on; "~" (0x7E) ends the
// sequence.
bool IsSequenceFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

StandardInputKeyboard::StandardInputKeyboard(int fd)
    : fd_(fd), isTerminal_(isatty(fd) == 1) {
  if (!isTerminal_) return;
  struct termios modes;
  if (tcgetattr(fd_, &modes) != 0) {
    isTerminal_ = false;
    return;
  }
  savedTerminal.fd = fd_;
  savedTerminal.modes = modes;

  struct sigaction action {};
  action.sa_handler = RestoreAndReraise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
    sigaction(kRestoringSignals[i], &action, &savedTerminal.previous[i]);
  }

  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0 a read never waits; the waiting is left to poll in ReadWithin.
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  // Set before the modes change: a signal between the two lines then restores unchanged modes,
  // which does no harm, while the reverse order could leave echo off.
  terminalChanged = 1;
  tcsetattr(fd_, TCSANOW, &modes);
}

StandardInputKeyboard::~StandardInputKeyboard() {
  if (!isTerminal_) return;
  if (terminalChanged) {
    tcsetattr(fd_, TCSANOW, &savedTerminal.modes);
    terminalChanged = 0;
  }
  for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
    sigaction(kRestoringSignals[i], &savedTerminal.previous[i], nullptr);
  }
}

KeyPoll StandardInputKeyboard::Poll() {
  return isTerminal_ ? PollTerminal() : PollStream();
}

bool StandardInputKeyboard::ReadWithin(int waitMilliseconds,
                                       unsigned char& byte) {
  struct pollfd waiting {
    fd_, POLLIN, 0
  };
  for (;;) {
    const int ready = poll(&waiting, 1, waitMilliseconds);
    // An interrupted wait starts again at its full length.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t count = read(fd_, &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    return count == 1;
  }
}

KeyPoll StandardInputKeyboard::PollTerminal() {
  unsigned char byte = 0;
  if (!ReadWithin(0, byte)) return KeyPoll::kNothing;
  if (byte != kEscapeByte) return KeyPoll::kOtherKey;

  unsigned char next = 0;
  if (!ReadWithin(kSequenceWaitMilliseconds, next)) return KeyPoll::kEscape;
  // The rest of the key's sequence: ESC [ parameters final, ESC O letter,
  // or ESC and one more byte.
  if (next == '[') {
    unsigned char part = 0;
    // Each byte gets its own wait, and a sequence that breaks off ends the loop by timeout.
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
    const ssize_t count = read(fd_, &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count != 1) return KeyPoll::kInputEnded;
    return byte == kEscapeByte ? KeyPoll::kEscape : KeyPoll::kOtherKey;
  }
}

}  // namespace boardbook
