/*
 * Prepares mailbox trees with special files, runs the converter on them under resource limits, and
 * stops it at a chosen moment so that a test can act in between. Waits share one scheme: a fixed
 * deadline of kPatience from now, passed to poll or checked in a loop, so that a stuck converter
 * yields a failure value instead of a hung test. Holding a board step needs an order: lay the
 * mailbox, which arms the gate, then start the converter, then call Hold with its pid, and last
 * Release or destroy the object.
 */
#include "host/host_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace boardbook::testing {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as "wait for ever". Part milliseconds are
// cut off: 0.9 ms left gives 0, and poll then only looks without waiting.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `deadline`; the events that came.
short WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    struct pollfd waiting {
      fd, events, 0
    };
    const int ready = poll(&waiting, 1, MillisecondsLeft(deadline));
    if (ready > 0) return waiting.revents;
    if (ready == 0) return 0;
    // After a signal the loop polls again with the time still left, so interruptions do not
    // stretch the wait. Other errors look like a timeout to the caller.
    if (errno != EINTR) return 0;
  }
}

// The state letter of the process `pid` in /proc ('R', 'S', 'T', ...), or
// 0 when it has gone.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  // The state follows the command's name in parentheses.
  const std::size_t end = stat.rfind(") ");
  // The last ") " is taken because the name may hold one itself: in "42 (a) b) S 1" the search
  // from the end finds the one before S. An unreadable file gives an empty string and so 0.
  return end != std::string::npos && stat.size() > end + 2 ? stat[end + 2]
                                                           : '\0';
}

// Runs in the child before exec.
void ApplyLimitsInChild(const ProcessLimits& limits) {
  if (limits.openFiles) {
    // Every descriptor above the standard streams is closed when the
    // program starts, the one it is started from too.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    const struct rlimit value {*limits.openFiles, *limits.openFiles};
    // The limit bounds descriptor numbers: with 5 and the three standard streams open, only 3 and
    // 4 remain for the program. _exit skips the exit handlers and stream buffers copied from the
    // parent.
    if (setrlimit(RLIMIT_NOFILE, &value) != 0) _exit(125);
  }
  if (limits.fileSize) {
    // An ignored signal stays ignored across exec, so the default has to be restored here.
    signal(SIGXFSZ, SIG_DFL);
    const struct rlimit value { *limits.fileSize, *limits.fileSize };
    if (setrlimit(RLIMIT_FSIZE, &value) != 0) _exit(125);
  }
  if (limits.addressSpace) {
    const struct rlimit value { *limits.addressSpace, *limits.addressSpace };
    if (setrlimit(RLIMIT_AS, &value) != 0) _exit(125);
  }
}

// Searches the raw bytes of the program file for the name. A file that cannot be read counts as
// not holding it.
bool ConverterHolds(std::string_view symbol) {
  std::ifstream in(ConverterBinary(), std::ios::binary);
  const std::string binary(std::istreambuf_iterator<char>(in), {});
  return binary.find(symbol) != std::string::npos;
}

}  // namespace

void MakeSymlink(const Mailbox& box, std::string_view relative,
                 const std::string& target) {
  const fs::path link = box.PathOf(relative);
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

void MakeFifo(const Mailbox& box, std::string_view relative) {
  const fs::path path = box.PathOf(relative);
  fs::create_directories(path.parent_path());
  if (mkfifo(path.c_str(), 0644) != 0) {
    throw std::runtime_error("cannot make a FIFO at " + path.string());
  }
}

// Links are not followed, so a dangling one is still 'l'. Any failure of lstat gives '-', and
// sockets and devices give '?'.
char KindOf(const Mailbox& box, std::string_view relative) {
  struct stat status;
  if (lstat(box.PathOf(relative).c_str(), &status) != 0) return '-';
  if (S_ISREG(status.st_mode)) return 'f';
  if (S_ISDIR(status.st_mode)) return 'd';
  if (S_ISLNK(status.st_mode)) return 'l';
  if (S_ISFIFO(status.st_mode)) return 'p';
  return '?';
}

bool ConverterChecksDynamicTypes() {
  return ConverterHolds("__ubsan_handle_dynamic_type_cache_miss");
}

bool ConverterHasAddressSanitizer() { return ConverterHolds("__asan_init"); }

RunResult RunLimited(const Mailbox& box, const ProcessLimits& limits,
                     const StandardInput& input) {
  return box.RunProgram(ConverterBinary(), input,
                        [&limits] { ApplyLimitsInChild(limits); });
}

// A moved-from end holds -1, so the descriptor is closed once only.
FifoEnd::~FifoEnd() {
  if (fd_ >= 0) close(fd_);
}

// A write-only open without waiting would fail with ENXIO while no reader is there. Holding the
// read side too also means that a write raises no SIGPIPE when the reader goes.
FifoEnd FifoEnd::Feeder(const std::string& path) {
  // Read and write access opens at once, with or without a reader.
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the FIFO " + path);
  return FifoEnd(fd);
}

FifoEnd FifoEnd::Drain(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the FIFO " + path);
  // Rounded up to the host's smallest size, one page.
  if (fcntl(fd, F_SETPIPE_SZ, 1) < 0) {
    // No FifoEnd owns the descriptor yet, so it has to be closed by hand before the throw.
    close(fd);
    throw std::runtime_error("cannot shrink the FIFO " + path);
  }
  return FifoEnd(fd);
}

void FifoEnd::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t count = write(fd_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    // The descriptor does not block, so a full FIFO ends here with EAGAIN instead of waiting. With
    // room for 65536 bytes and no reader, 70000 bytes go in up to 65536, and the next write
    // throws.
    if (count <= 0) throw std::runtime_error("the FIFO does not take more");
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

bool FifoEnd::WaitForData() const {
  // poll may also report a hang-up that was not asked for; without data that gives false before
  // the time is up.
  return (WaitFor(fd_, POLLIN, Clock::now() + kPatience) & POLLIN) != 0;
}

// One deadline covers the whole read. A FIFO without a writer reads as ended, so a call before the
// writer has opened it returns an empty string at once; WaitForData beforehand rules that out.
std::optional<std::string> FifoEnd::ReadToEnd() const {
  const auto deadline = Clock::now() + kPatience;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      return bytes;  // no writer left
    } else if (errno == EAGAIN) {
      if (WaitFor(fd_, POLLIN, deadline) == 0) return std::nullopt;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

std::string MissingBoardReport(const Mailbox& box, const std::string& board) {
  return "boardbook2html: board " + board + ": INFO\\" + board +
         "\\list.bcm: no directory " + board + " in " + box.PathOf("info") +
         " (error 76: path not found)\n";
}

// Each line takes 9 bytes, so 100000 messages make a list of 900000 bytes.
std::string ListOf(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += "9C1FTE1\r\n";
  return list;
}

std::string PageLinesOf(int count) {
  std::string lines;
  for (int i = 1; i <= count; ++i) {
    // One space precedes the number whatever its width: " 1)" and " 100000)".
    lines += " " + std::to_string(i) +
             ")  01.12.1999 15:58:56 <A HREF=\"9C1FTE1\"></A>     <BR>\r\n";
  }
  return lines;
}

bool ProcessSleeps(pid_t pid) { return ProcessState(pid) == 'S'; }

void LayMailboxWithMissingBoards(const Mailbox& box,
                                 const std::vector<std::string>& boards) {
  box.Write("init.bcm", kSettings);
  // The directory itself must exist, so that what is missing is the board's directory inside it.
  box.MakeDirectory("info");
  std::string index;
  for (const std::string& board : boards) index += board + "\r\n";
  box.Write("BULLETIN.BCM", index);
}

// Without the right to use fanotify, or when the list does not exist, gate_ ends as -1 and Hold
// falls back on looking. While the gate is open, the test must not open the list itself: that open
// would wait for an answer that only Hold or closing the gate gives.
HeldBoardStep::HeldBoardStep(std::string listPath)
    : listPath_(std::move(listPath)) {
  gate_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                        O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (gate_ >= 0 && fanotify_mark(gate_, FAN_MARK_ADD, FAN_OPEN_PERM,
                                  AT_FDCWD, listPath_.c_str()) != 0) {
    CloseGate();
  }
}

// Whatever way the test ends, no process is left waiting at the gate or stopped.
HeldBoardStep::~HeldBoardStep() {
  CloseGate();
  Release();
}

void HeldBoardStep::CloseGate() {
  // Closing the group lets every open that waits for it go on.
  if (gate_ >= 0) close(gate_);
  gate_ = -1;
}

bool HeldBoardStep::Hold(pid_t pid) {
  return gate_ >= 0 ? HoldAtTheGate(pid) : HoldByLooking(pid);
}

// Answers opens of the list until one comes from `pid`. Each event in a batch is allowed, also
// those after the match, or their processes would stay blocked. The gate is then closed for good,
// so a later Hold on this object goes by looking. The stop has its own deadline, so the call may
// take up to 20 + 20 seconds.
bool HeldBoardStep::HoldAtTheGate(pid_t pid) {
  const auto deadline = Clock::now() + kPatience;
  bool stopped = false;
  while (!stopped && (WaitFor(gate_, POLLIN, deadline) & POLLIN) != 0) {
    alignas(fanotify_event_metadata) char events[4096];
    const ssize_t length = read(gate_, events, sizeof events);
    if (length <= 0) continue;
    auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
    for (ssize_t left = length; FAN_EVENT_OK(event, left);
         event = FAN_EVENT_NEXT(event, left)) {
      // The stop is sent while the open still waits: the converter stops
      // as it returns from it, with the list open.
      if (event->pid == pid && kill(pid, SIGSTOP) == 0) {
        held_ = pid;
        stopped = true;
      }
      const fanotify_response allow{event->fd, FAN_ALLOW};
      // The answer names the event by its descriptor, so it must be written before that is closed.
      if (write(gate_, &allow, sizeof allow) != sizeof allow) stopped = false;
      close(event->fd);
    }
  }
  CloseGate();
  return stopped && WaitUntilStopped(pid);
}

bool HeldBoardStep::HoldByLooking(pid_t pid) {
  char resolved[PATH_MAX];
  // The links in /proc show resolved absolute paths, so the list's path must be resolved before
  // comparing.
  if (realpath(listPath_.c_str(), resolved) == nullptr) return false;
  const std::string list = resolved;
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(descriptors, error)) {
      std::error_code unreadable;
      // A descriptor closed during the scan gives an empty path, which does not match. The scans
      // follow each other without a pause, as the list is open only briefly.
      if (std::filesystem::read_symlink(entry.path(), unreadable) == list) {
        return Stop(pid);
      }
    }
  }
  return false;
}

bool HeldBoardStep::Stop(pid_t pid) {
  if (kill(pid, SIGSTOP) != 0) return false;
  // Set before the wait, so that Release wakes the process even when the wait times out.
  held_ = pid;
  return WaitUntilStopped(pid);
}

// kill returns before the stop has taken effect, so the state is polled. A process that has gone
// never shows 'T' and uses up the whole deadline.
bool HeldBoardStep::WaitUntilStopped(pid_t pid) {
  const auto deadline = Clock::now() + kPatience;
  while (ProcessState(pid) != 'T') {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void HeldBoardStep::Release() {
  // The check matters beyond tidiness: kill with pid -1 would signal every process the test may
  // reach. Resetting held_ makes a second call, such as the destructor's, do nothing.
  if (held_ > 0) kill(held_, SIGCONT);
  held_ = -1;
}

std::unique_ptr<HeldBoardStep> LayMailboxWithSlowBoard(
    const Mailbox& box, std::initializer_list<std::string_view> boards) {
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf(boards));
  for (const std::string_view board : boards) {
    const std::string dir = "info/" + std::string(board);
    box.Write(dir + "/list.bcm", ListOf(board == "SLOW" ? kSlowMessages : 1));
  }
  // Made last, as the gate can only be set on an existing list and would block the writing of it.
  // `boards` must name SLOW, or there is no list to hold and Hold returns false.
  return std::make_unique<HeldBoardStep>(box.PathOf("info/SLOW/list.bcm"));
}

void ExpectSlowPage(const Mailbox& box) {
  // Compared as a whole: a report of megabytes would tell nothing.
  EXPECT_TRUE(box.Read("info/SLOW/list.htm") ==
              BoardPage("BOX - List Board SLOW", PageLinesOf(kSlowMessages)));
}

void ExpectNoPagePublished(const Mailbox& box) {
  for (const std::string& file : box.Files()) {
    // Names that contain ".boardbook2html-" pass even when they end in ".htm"; "info/X/list.htm"
    // fails.
    EXPECT_FALSE(file.ends_with(".htm") ||
                 file.find(".boardbook2html-") != std::string::npos)
        << file;
  }
}

// Two snapshots are equal when names and contents agree; times and modes do not count.
std::map<std::string, std::optional<std::string>> Snapshot(const Mailbox& box) {
  std::map<std::string, std::optional<std::string>> files;
  for (const std::string& file : box.Files()) files[file] = box.Read(file);
  return files;
}

}  // namespace boardbook::testing
