// The converter run on a pseudo-terminal, as a user at a terminal runs it
// from a shell with job control: its standard input and output are the
// terminal, its standard error a file (or the terminal too).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "mailbox_fixture.h"

namespace boardbook::testing {

struct SessionOptions {
  // Started as "boardbook2html &": in a process group of its own that is
  // not the terminal's foreground group.
  bool background = false;
  // A file (a FIFO, say) to take standard input from instead of the
  // terminal; empty for the terminal.
  std::string standardInput;
  // Signals ignored when the converter starts, as nohup ignores SIGHUP.
  std::vector<int> ignoredSignals;
  // Standard error on the terminal too, as at a shell's prompt, rather than
  // in a file: the console then holds both in the order they were written.
  bool diagnosticsOnTerminal = false;
  // Started with the terminal's output stopped, as after Ctrl-S: the
  // converter waits at its first write to the console (after it has set
  // its modes) until ResumeOutput.
  bool outputStopped = false;
};

class TerminalSession {
 public:
  // Opens a pseudo-terminal, sets `modes` on it and starts the converter on
  // it, with the root of `box` as the current directory. A small shell, the
  // session's leader, starts the converter as a job in a process group of
  // its own and hands the terminal to it or keeps it, as `options` say.
  TerminalSession(const Mailbox& box, const struct termios& modes,
                  const SessionOptions& options = {});
  // Kills a converter that still runs.
  ~TerminalSession();

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The modes of a fresh pseudo-terminal, without output processing, so that
  // the console's bytes arrive as the converter writes them.
  static struct termios FreshModes();

  // The terminal's modes now.
  struct termios Modes() const;
  // Sets the terminal's modes, as a shell does when it takes the terminal
  // back.
  void SetModes(const struct termios& modes) const;

  // Types `keys` and waits until the terminal holds all of them unread, so
  // the converter must not take keys meanwhile. False on timeout.
  bool TypeAhead(std::string_view keys);
  // Types `keys` without waiting for them (a key that the terminal turns
  // into a signal, say).
  void Type(std::string_view keys) const;
  // The number of typed bytes that nobody has read yet.
  int UnreadKeys() const;

  // Reads the console until it holds `text`; false on timeout.
  bool WaitForConsole(std::string_view text);

  // Stops and resumes the terminal's output, as Ctrl-S and Ctrl-Q do: the
  // converter's next write to the console waits until output resumes.
  void StopOutput() const;
  void ResumeOutput() const;
  // With the output stopped: waits until the converter sleeps, which it
  // does only while a write to the console waits, and reads what it wrote
  // before. It is then held there until ResumeOutput. False on timeout.
  bool WaitUntilConverterWaits();

  // The shell gives the terminal to the converter's process group, or takes
  // it back for its own. False when the shell did not do it in time.
  bool MoveToForeground();
  bool MoveToBackground();

  void Signal(int signalNumber) const;

  // The converter's process id.
  pid_t converterPid() const { return converter_; }

  // Waits for the converter to end, reading the console meanwhile, and then
  // reads the rest of it. Returns the wait status (WIFSTOPPED when the
  // converter was stopped; the shell then kills it), or -1 when the
  // converter did not end in time and was killed.
  int Finish();

  const std::string& console() const { return console_; }
  std::string diagnostics() const;

 private:
  // Reads what the console holds now; waits up to `waitMilliseconds` for
  // the first byte.
  void ReadConsole(int waitMilliseconds);
  // Sends a command to the shell and waits for its answer.
  bool Command(char command);
  // Waits for the next report of the shell, reading the console meanwhile;
  // false on timeout.
  bool NextReport(char& kind, int& value);

  int master_ = -1;
  int terminal_ = -1;  // the terminal side, kept open to read its modes
  int commands_ = -1;  // to the shell
  int reports_ = -1;   // from the shell
  std::string diagnosticsPath_;
  pid_t shell_ = -1;
  pid_t converter_ = -1;
  bool finished_ = false;  // the shell has reported the converter's end
  int status_ = -1;
  std::string console_;
};

}  // namespace boardbook::testing
