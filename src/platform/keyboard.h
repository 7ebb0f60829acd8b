// The keyboard poll between two lines of the board index.
#pragma once

namespace boardbook {

enum class KeyPoll {
  kNothing,     // no key was waiting
  kOtherKey,    // a key other than Escape was taken and dropped
  kEscape,      // Escape: the run stops
  kInputEnded,  // standard input is used up or unreadable: the run stops
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Takes at most one key, and only one that is already waiting.
  virtual KeyPoll Poll() = 0;
};

// The keyboard behind a file descriptor, standard input by default.
//
// On a terminal the modes are set to non-canonical input without echo for
// the object's lifetime and restored when it is destroyed, and also when
// SIGINT, SIGTERM, SIGHUP or SIGQUIT end the process meanwhile. An ESC that
// is followed at once by more bytes starts the escape sequence of a cursor or
// function key, which is taken whole and is never Escape.
//
// Anywhere else each poll reads exactly one byte, waiting for it: byte 27 is
// Escape, the end of the input or a read error ends the run the same way.
// At most one such object may exist at a time.
class StandardInputKeyboard final : public Keyboard {
 public:
  explicit StandardInputKeyboard(int fd = 0);
  ~StandardInputKeyboard() override;

  StandardInputKeyboard(const StandardInputKeyboard&) = delete;
  StandardInputKeyboard& operator=(const StandardInputKeyboard&) = delete;

  KeyPoll Poll() override;

 private:
  KeyPoll PollTerminal();
  KeyPoll PollStream();
  // Reads one byte if one arrives within `waitMilliseconds`.
  bool ReadWithin(int waitMilliseconds, unsigned char& byte);

  int fd_;
  bool isTerminal_;
};

}  // namespace boardbook
