// The keyboard poll between two lines of the board index.
#pragma once

#include <termios.h>

namespace boardbook {

enum class KeyPoll {
  kNothing,     // no key was waiting
  kOtherKey,    // a key other than Escape was taken and dropped
  kEscape,      // Escape: the run stops
  kInputEnded,  // standard input is used up or unreadable: the run stops
  kStopSignal,  // a signal asks the run to stop (see StopSignal())
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Takes at most one key, and only one that is already waiting; or tells
  // that a stop signal has arrived.
  virtual KeyPoll Poll() = 0;

  // The number of the signal that kStopSignal reports, or 0.
  virtual int StopSignal() const = 0;

  // Ends the polls for good, when the run's work is done or about to be
  // committed: a stop signal is held back from now on, never taken nor
  // acted on by its default action (one that comes stays pending and goes
  // with the process). Returns the number of the first stop signal that
  // arrived before, or of one that waits since an earlier call, or 0.
  virtual int HoldStopSignals() = 0;
};

// The keyboard behind a file descriptor, standard input by default, and the
// stop signals of RunSignals (terminal/signals.h).
//
// On a terminal, keys are read only while the process is in the terminal's
// foreground process group; in the background every poll finds no key and
// the terminal is left alone. While in the foreground the modes are set to
// non-canonical input without echo, and they are restored when the object is
// destroyed and when a signal ends the process, unless another program has
// set other modes meanwhile (a shell that took the terminal back). An ESC
// that is followed at once by more bytes starts the escape sequence of a
// cursor or function key, which is taken whole and is never Escape. The
// terminal never stops the process (SIGTTOU, SIGTTIN).
//
// Anywhere else each poll reads exactly one byte, waiting for it or for a
// stop signal: byte 27 is Escape, the end of the input or a read error ends
// the run the same way. At most one such object may exist at a time; the
// terminal is restored when a signal ends the process while RunSignals is in
// force.
class StandardInputKeyboard final : public Keyboard {
 public:
  explicit StandardInputKeyboard(int fd = 0);
  ~StandardInputKeyboard() override;

  StandardInputKeyboard(const StandardInputKeyboard&) = delete;
  StandardInputKeyboard& operator=(const StandardInputKeyboard&) = delete;

  KeyPoll Poll() override;
  int StopSignal() const override;
  int HoldStopSignals() override;

 private:
  KeyPoll PollTerminal();
  KeyPoll PollStream();
  // True when this process may use the terminal now.
  bool InForeground() const;
  // Sets the key modes, unless they are in force already.
  void TakeTerminal();
  // Reads one byte if one arrives within `waitMilliseconds`.
  bool ReadWithin(int waitMilliseconds, unsigned char& byte);

  int fd_;
  bool isTerminal_;
  bool readsWithoutWaiting_;  // see ReadsWithoutWaiting in the .cc
  bool modesSet_ = false;
  struct termios ours_ {};  // the modes this object set last
};

}  // namespace boardbook
