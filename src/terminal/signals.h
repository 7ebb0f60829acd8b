// How the process meets signals while it runs, and the terminal modes that
// must be put back when a signal ends it at once.
//
// This file holds the process's only global state: what a signal handler
// may reach (the stop signal that arrived, the terminal to restore).
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>

namespace boardbook {

// The dispositions of a run, in force while the object lives; the previous
// ones are put back when it is destroyed. At most one may exist at a time.
//
// SIGINT, SIGTERM and SIGHUP ask the run to stop: the first one is noted
// (StopSignalReceived), interrupts the system call that waits, if any, and
// the run stops at its next poll; a second one ends
// the process at once by that signal. SIGQUIT ends it at once. Either way the
// terminal's modes are restored first (RestoreTerminal). A stop signal that
// was ignored when the program started (nohup, a background job of a shell
// without job control) stays ignored.
//
// SIGPIPE, SIGXFSZ, SIGTTOU and SIGTTIN are ignored: a console that went
// away, a file-size limit and a terminal that belongs to another job then
// make the call concerned fail (EPIPE, EFBIG, EIO), or let it go through,
// instead of ending or stopping the process.
class RunSignals {
 public:
  RunSignals();
  ~RunSignals();

  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

  static constexpr std::size_t kHandledCount = 8;

 private:
  // The dispositions before, by the order of the signals in the .cc.
  struct sigaction previous_[kHandledCount];
};

// The number of the first stop signal that arrived while a RunSignals
// object lived, or 0.
int StopSignalReceived();

// Blocks the stop signals for the rest of the process's life, so that none
// is taken any more nor ends the process by its default action once
// RunSignals has put that back; one that comes stays pending and goes with
// the process. Returns StopSignalReceived() as it is then, or, when that is
// 0, a stop signal that waits since an earlier call held them.
int HoldStopSignals();

// Waits until `fd` has something to read (a byte, its end or an error) or a
// stop signal has arrived, whichever comes first; a stop signal that arrived
// before the call ends it at once. False when a stop signal has arrived.
bool WaitForInputOrStop(int fd);

// The same for room to write: waits until `fd` takes a write (or reports an
// error) or a stop signal has arrived. False when a stop signal has
// arrived. A pipe that reports room takes at least PIPE_BUF bytes at once.
bool WaitForRoomOrStop(int fd);

// True when a call that failed with `error` is to be made again: it was
// interrupted (EINTR) by a signal that asks no stop. Stop signals interrupt
// the calls that wait (no SA_RESTART), so that a FIFO or a pipe that nobody
// serves never holds a stopped run.
bool RetryAfter(int error);

// Makes `saved` the modes that RestoreTerminal puts back on the terminal
// `fd`, as long as the terminal still has the modes `ours` that this program
// set. Replaces what an earlier call made known.
void KeepTerminalToRestore(int fd, const struct termios& saved,
                           const struct termios& ours);

// Puts the modes made known by KeepTerminalToRestore back, unless someone
// else (a shell that took the terminal back) has set other modes since; then
// forgets them. Never stops the process, also when it is not in the
// terminal's foreground process group. Async-signal-safe.
void RestoreTerminal();

// True when the two sets of modes are the same in every field that tcsetattr
// sets. Async-signal-safe.
bool SameModes(const struct termios& a, const struct termios& b);

}  // namespace boardbook
