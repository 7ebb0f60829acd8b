// Means of setting the host against the converter: special files in the
// mailbox tree, and limits on the converter's process.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox_fixture.h"

namespace boardbook::testing {

// How long a test waits for the converter before it gives up.
inline constexpr std::chrono::seconds kPatience{20};

// A symbolic link at `relative` below the mailbox's root pointing to `target`
// (taken as it is: relative to the link's directory, or absolute).
void MakeSymlink(const Mailbox& box, std::string_view relative,
                 const std::string& target);

// A FIFO at `relative` below the mailbox's root, creating its directories.
void MakeFifo(const Mailbox& box, std::string_view relative);

// The kind of entry at `relative`, as lstat tells it: 'f' a regular file,
// 'd' a directory, 'l' a symbolic link, 'p' a FIFO, '-' nothing there.
char KindOf(const Mailbox& box, std::string_view relative);

// Limits on the converter's process, set in the child before exec.
struct ProcessLimits {
  // The highest number of open files. Before it is set, every file but the
  // three standard ones is closed, so the limit counts the converter's own.
  std::optional<rlim_t> openFiles;
  // The largest size of a file that the process may write. SIGXFSZ keeps
  // its default action, which ends the process, unless the converter
  // ignores it.
  std::optional<rlim_t> fileSize;
  // The largest address space of the process, in bytes.
  std::optional<rlim_t> addressSpace = {};
};

// True when the converter is built with AddressSanitizer, which reserves
// far more address space than any limit on it leaves.
bool ConverterHasAddressSanitizer();

// True when the converter carries a sanitizer's dynamic type checks. These
// open a pipe for every object type they have not seen yet and report a
// fault when they cannot, so a limit on open files trips them by itself.
bool ConverterChecksDynamicTypes();

// Runs the converter in `box` under `limits`.
RunResult RunLimited(const Mailbox& box, const ProcessLimits& limits,
                     const StandardInput& input = StandardInput::Endless());

// One end of a FIFO held by the test, closed on destruction.
class FifoEnd {
 public:
  FifoEnd(FifoEnd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FifoEnd& operator=(FifoEnd&&) = delete;
  ~FifoEnd();

  // Opens the FIFO at `path` for writing without waiting for a reader. The
  // bytes written stay in the FIFO while this end is open, and the reader
  // never sees its end: the data must end with a Ctrl-Z or the like.
  static FifoEnd Feeder(const std::string& path);
  // Opens the FIFO at `path` for reading, with the smallest buffer the host
  // allows, so that a writer soon has to wait for the reader.
  static FifoEnd Drain(const std::string& path);

  // Feeder: writes all of `bytes` (they must fit into the FIFO's buffer).
  void Write(std::string_view bytes) const;
  // Drain: waits until bytes are there to be read; false on timeout.
  bool WaitForData() const;
  // Drain: reads everything until the writer has closed its end; nothing
  // on timeout.
  std::optional<std::string> ReadToEnd() const;

 private:
  explicit FifoEnd(int fd) : fd_(fd) {}
  int fd_;
};

// True when the process `pid` sleeps now (its state is S): it waits in a
// system call.
bool ProcessSleeps(pid_t pid);

// The settings of the mailboxes of these tests, and their index page's
// title.
inline const std::string kSettings =
    CrLf({"INFOPATH info", "BOXADDRESS db0tst", "BOXHEADER Box"});
inline const std::string kIndexTitle = "DB0TST BOX - Bulletins";

// Lays a mailbox with kSettings, an empty INFOPATH directory and a board
// index that lists `boards`: each fails with error 76 and a report.
void LayMailboxWithMissingBoards(const Mailbox& box,
                                 const std::vector<std::string>& boards);

// The line on standard error for the board `board` of kSettings whose
// directory is missing from the INFOPATH directory of `box`.
std::string MissingBoardReport(const Mailbox& box, const std::string& board);

// A list of `count` messages, all of code 9C1FTE1, and the lines of its
// page.
std::string ListOf(int count);
std::string PageLinesOf(int count);

// The board step of SLOW, held in its middle by the test: the test stops
// the converter (SIGSTOP) as soon as it has SLOW's list open, so that a key
// or a signal comes in the middle of the step, and lets it go on (SIGCONT)
// when the test says so or goes. Where the test may watch the opening of
// files (fanotify, for root), the converter's open of the list waits for
// the test, so that the hold never misses the step, however loaded the
// machine; elsewhere the test looks for the open list, and SLOW's long
// list keeps the step going for a few milliseconds.
class HeldBoardStep {
 public:
  // Starts watching the list at `listPath`, before the converter starts.
  explicit HeldBoardStep(std::string listPath);
  HeldBoardStep(const HeldBoardStep&) = delete;
  HeldBoardStep& operator=(const HeldBoardStep&) = delete;
  ~HeldBoardStep();

  // Waits until the process `pid` has the list open and stops it there;
  // false when it does not within kPatience. Other processes that open the
  // list meanwhile are let through.
  bool Hold(pid_t pid);
  // Lets the process go on.
  void Release();

 private:
  bool HoldAtTheGate(pid_t pid);
  bool HoldByLooking(pid_t pid);
  // Stops `pid` and waits until it has stopped.
  bool Stop(pid_t pid);
  bool WaitUntilStopped(pid_t pid);
  void CloseGate();

  std::string listPath_;
  int gate_ = -1;  // the fanotify group that holds opens of the list
  pid_t held_ = -1;
};

// How many messages SLOW's list holds: its board step takes some tens of
// milliseconds, far longer than the test takes to stop it.
inline constexpr int kSlowMessages = 100000;

// Lays a mailbox with kSettings whose board index lists `boards`: SLOW has
// a list of kSlowMessages messages, whose step the returned object holds;
// every other board has a list of one message.
std::unique_ptr<HeldBoardStep> LayMailboxWithSlowBoard(
    const Mailbox& box, std::initializer_list<std::string_view> boards);

// Expects SLOW's page of such a mailbox complete.
// After a run that changed no page in a mailbox that had none: only the
// mailbox's own files are there, no page and no new version of one.
void ExpectNoPagePublished(const Mailbox& box);

void ExpectSlowPage(const Mailbox& box);

// Every entry below the root of `box` that is not a directory, with the
// bytes of those that are regular files.
std::map<std::string, std::optional<std::string>> Snapshot(const Mailbox& box);

}  // namespace boardbook::testing
