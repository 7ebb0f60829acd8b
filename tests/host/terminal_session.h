// The converter run on a pseudo-terminal, as a user at a terminal runs it:
// its standard input and output are the terminal, its standard error a file.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>

#include "mailbox_fixture.h"

namespace boardbook::testing {

class TerminalSession {
 public:
  // Opens a pseudo-terminal, sets `modes` on it and starts the converter on
  // it, with the root of `box` as the current directory.
  TerminalSession(const Mailbox& box, const struct termios& modes);
  // Kills a converter that still runs.
  ~TerminalSession();

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The modes of a fresh pseudo-terminal, without output processing, so that
  // the console's bytes arrive as the converter writes them.
  static struct termios FreshModes();

  // The terminal's modes now.
  struct termios Modes() const;

  // Types `keys` and waits until the terminal holds all of them unread, so
  // the converter must not take keys meanwhile. False on timeout.
  bool TypeAhead(std::string_view keys);

  // Reads the console until it holds `text`; false on timeout.
  bool WaitForConsole(std::string_view text);

  void Signal(int signalNumber) const;

  // Waits for the converter to end, reading the console meanwhile, and then
  // reads the rest of it. Returns the wait status, or -1 when the converter
  // did not end in time and was killed.
  int Finish();

  const std::string& console() const { return console_; }
  std::string diagnostics() const;

 private:
  // Reads what the console holds now; waits up to `waitMilliseconds` for
  // the first byte.
  void ReadConsole(int waitMilliseconds);

  int master_ = -1;
  int terminal_ = -1;  // the terminal side, kept open to read its modes
  std::string diagnosticsPath_;
  pid_t child_ = -1;
  std::string console_;
};

}  // namespace boardbook::testing
