#include "host/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "host/host_fixture.h"

namespace boardbook::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A converter that hangs is ended by its own alarm after this long, should
// the test process die before it can kill it; the shell lives a little
// longer.
constexpr unsigned kChildTimeLimitSeconds = 60;
constexpr unsigned kShellTimeLimitSeconds = kChildTimeLimitSeconds + 10;

// What the shell tells the test: the converter's process id, that a
// command is done, the converter's wait status.
struct Report {
  char kind;  // 'p', 'a' or 's'
  int value;
};

int OpenMaster() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  return master;
}

std::string TerminalName(int master) {
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    throw std::runtime_error("pseudo-terminal without a name");
  }
  return name;
}

int UnreadInput(int terminal) {
  int count = 0;
  return ioctl(terminal, FIONREAD, &count) == 0 ? count : -1;
}

void SendReport(int reports, char kind, int value) {
  const Report report{kind, value};
  if (write(reports, &report, sizeof report) != sizeof report) _exit(125);
}

// The descriptors the shell keeps, moved to 3, 4, 5; every other one but
// the standard three is closed.
void KeepOnly(int& commands, int& reports, int& diagnostics) {
  int* const kept[] = {&commands, &reports, &diagnostics};
  for (int i = 0; i < 3; ++i) *kept[i] = fcntl(*kept[i], F_DUPFD, 100);
  for (int i = 0; i < 3; ++i) {
    if (*kept[i] < 0 || dup2(*kept[i], 3 + i) != 3 + i) _exit(126);
    *kept[i] = 3 + i;
  }
  close_range(6, ~0U, 0);
}

// The converter's side of the fork: a job in a process group of its own,
// with the dispositions and signal mask of a fresh process.
[[noreturn]] void StartConverter(int terminal, int input, int diagnostics,
                                 const SessionOptions& options,
                                 const std::string& root,
                                 const std::string& program) {
  const bool foreground = !options.background;
  setpgid(0, 0);
  if (foreground) tcsetpgrp(terminal, getpid());
  dup2(input, 0);
  dup2(terminal, 1);
  dup2(options.diagnosticsOnTerminal ? terminal : diagnostics, 2);
  close_range(3, ~0U, 0);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTTOU, SIGTTIN,
                           SIGTSTP, SIGXFSZ, SIGPIPE}) {
    signal(signalNumber, SIG_DFL);
  }
  for (const int signalNumber : options.ignoredSignals) {
    signal(signalNumber, SIG_IGN);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const struct rlimit noCore { 0, 0 };
  setrlimit(RLIMIT_CORE, &noCore);
  if (chdir(root.c_str()) != 0) _exit(126);
  alarm(kChildTimeLimitSeconds);
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// The shell: leader of a new session with the terminal as its controlling
// terminal. It starts the converter, moves the terminal's foreground
// between the converter's group and its own on command, and reports the
// converter's end, or its stop by the terminal (it then kills it).
[[noreturn]] void RunShell(const std::string& name, int commands, int reports,
                           int diagnostics, const SessionOptions& options,
                           const std::string& root,
                           const std::string& program) {
  KeepOnly(commands, reports, diagnostics);
  alarm(kShellTimeLimitSeconds);
  setsid();
  const int terminal = open(name.c_str(), O_RDWR);
  if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(126);
  // The shell hands the terminal on from the background too.
  signal(SIGTTOU, SIG_IGN);
  const int input = options.standardInput.empty()
                        ? terminal
                        : open(options.standardInput.c_str(), O_RDONLY);
  if (input < 0) _exit(126);

  const pid_t converter = fork();
  if (converter < 0) _exit(126);
  if (converter == 0) {
    StartConverter(terminal, input, diagnostics, options, root, program);
  }
  // Both sides set the group, so that neither has to wait for the other.
  setpgid(converter, converter);
  if (!options.background) tcsetpgrp(terminal, converter);
  SendReport(reports, 'p', converter);

  for (;;) {
    struct pollfd waiting {
      commands, POLLIN, 0
    };
    if (poll(&waiting, 1, 10) > 0) {
      char command = 0;
      if (read(commands, &command, 1) != 1) {  // the test has gone
        kill(converter, SIGKILL);
        waitpid(converter, nullptr, 0);
        _exit(0);
      }
      const pid_t group = command == 'f' ? converter : getpgrp();
      SendReport(reports, 'a', tcsetpgrp(terminal, group) == 0 ? 1 : 0);
    }
    int status = 0;
    if (waitpid(converter, &status, WNOHANG | WUNTRACED) == converter) {
      // SIGSTOP is the test's own, holding a board step (HeldBoardStep);
      // the terminal stops with the others.
      if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP) continue;
      SendReport(reports, 's', status);
      if (WIFSTOPPED(status)) {
        kill(converter, SIGKILL);
        waitpid(converter, nullptr, 0);
      }
      _exit(0);
    }
  }
}

}  // namespace

struct termios TerminalSession::FreshModes() {
  const int master = OpenMaster();
  const int terminal =
      open(TerminalName(master).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios modes {};
  const bool read = terminal >= 0 && tcgetattr(terminal, &modes) == 0;
  if (terminal >= 0) close(terminal);
  close(master);
  if (!read) throw std::runtime_error("cannot read a terminal's modes");
  modes.c_oflag &= static_cast<tcflag_t>(~OPOST);
  return modes;
}

TerminalSession::TerminalSession(const Mailbox& box,
                                 const struct termios& modes,
                                 const SessionOptions& options) {
  master_ = OpenMaster();
  const std::string name = TerminalName(master_);
  terminal_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0 || tcsetattr(terminal_, TCSANOW, &modes) != 0) {
    throw std::runtime_error("cannot set up the pseudo-terminal " + name);
  }
  if (options.outputStopped) StopOutput();
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  char pattern[] = "/tmp/boardbook-stderr-XXXXXX";
  const int diagnostics = mkstemp(pattern);
  if (diagnostics < 0) throw std::runtime_error("cannot create a file");
  diagnosticsPath_ = pattern;
  int commandPipe[2];
  int reportPipe[2];
  if (pipe2(commandPipe, O_CLOEXEC) != 0 || pipe2(reportPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make pipes");
  }

  const std::string root = box.root();
  const std::string program = ConverterBinary();
  shell_ = fork();
  if (shell_ < 0) throw std::runtime_error("fork failed");
  if (shell_ == 0) {
    RunShell(name, commandPipe[0], reportPipe[1], diagnostics, options, root,
             program);
  }
  close(diagnostics);
  close(commandPipe[0]);
  close(reportPipe[1]);
  commands_ = commandPipe[1];
  reports_ = reportPipe[0];

  char kind = 0;
  if (!NextReport(kind, converter_) || kind != 'p') {
    throw std::runtime_error("the shell did not start the converter");
  }
}

TerminalSession::~TerminalSession() {
  if (!finished_ && converter_ > 0) kill(converter_, SIGKILL);
  if (commands_ >= 0) close(commands_);
  if (shell_ > 0) {
    if (!finished_) kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
  }
  for (const int fd : {reports_, terminal_, master_}) {
    if (fd >= 0) close(fd);
  }
  if (!diagnosticsPath_.empty()) unlink(diagnosticsPath_.c_str());
}

struct termios TerminalSession::Modes() const {
  struct termios modes {};
  if (tcgetattr(terminal_, &modes) != 0) {
    throw std::runtime_error("cannot read the terminal's modes");
  }
  return modes;
}

void TerminalSession::SetModes(const struct termios& modes) const {
  if (tcsetattr(terminal_, TCSANOW, &modes) != 0) {
    throw std::runtime_error("cannot set the terminal's modes");
  }
}

void TerminalSession::Type(std::string_view keys) const {
  while (!keys.empty()) {
    const ssize_t count = write(master_, keys.data(), keys.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw std::runtime_error("the terminal takes no keys");
    keys.remove_prefix(static_cast<std::size_t>(count));
  }
}

int TerminalSession::UnreadKeys() const { return UnreadInput(terminal_); }

bool TerminalSession::TypeAhead(std::string_view keys) {
  const int before = UnreadInput(terminal_);
  if (before < 0) return false;
  const int wanted = before + static_cast<int>(keys.size());
  while (!keys.empty()) {
    const ssize_t count = write(master_, keys.data(), keys.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    keys.remove_prefix(static_cast<std::size_t>(count));
  }
  const auto deadline = Clock::now() + kPatience;
  // The terminal hands typed bytes on asynchronously.
  while (UnreadInput(terminal_) < wanted) {
    if (Clock::now() > deadline) return false;
    ReadConsole(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TerminalSession::ReadConsole(int waitMilliseconds) {
  if (waitMilliseconds > 0) {
    struct pollfd waiting {
      master_, POLLIN, 0
    };
    if (poll(&waiting, 1, waitMilliseconds) <= 0) return;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count > 0) {
      console_.append(buffer, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // nothing more now (EAGAIN), or the terminal is gone
    }
  }
}

bool TerminalSession::WaitForConsole(std::string_view text) {
  const auto deadline = Clock::now() + kPatience;
  while (console_.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    ReadConsole(10);
  }
  return true;
}

void TerminalSession::StopOutput() const {
  if (tcflow(terminal_, TCOOFF) != 0) {
    throw std::runtime_error("cannot stop the terminal's output");
  }
}

void TerminalSession::ResumeOutput() const {
  if (tcflow(terminal_, TCOON) != 0) {
    throw std::runtime_error("cannot resume the terminal's output");
  }
}

bool TerminalSession::WaitUntilConverterWaits() {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    const bool sleeps = ProcessSleeps(converter_);
    ReadConsole(0);  // what it wrote before it came to wait
    if (sleeps) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

bool TerminalSession::NextReport(char& kind, int& value) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    struct pollfd waiting {
      reports_, POLLIN, 0
    };
    if (poll(&waiting, 1, 0) > 0) {
      Report report{};
      if (read(reports_, &report, sizeof report) != sizeof report) return false;
      kind = report.kind;
      value = report.value;
      return true;
    }
    if (Clock::now() > deadline) return false;
    ReadConsole(0);
    waiting = {reports_, POLLIN, 0};
    struct pollfd both[] = {waiting, {master_, POLLIN, 0}};
    poll(both, 2, 10);
  }
}

bool TerminalSession::Command(char command) {
  if (finished_ || write(commands_, &command, 1) != 1) return false;
  char kind = 0;
  int value = 0;
  if (!NextReport(kind, value)) return false;
  if (kind == 's') {  // the converter ended meanwhile
    finished_ = true;
    status_ = value;
    return false;
  }
  return kind == 'a' && value == 1;
}

bool TerminalSession::MoveToForeground() { return Command('f'); }
bool TerminalSession::MoveToBackground() { return Command('b'); }

void TerminalSession::Signal(int signalNumber) const {
  if (!finished_ && converter_ > 0) kill(converter_, signalNumber);
}

int TerminalSession::Finish() {
  if (!finished_) {
    char kind = 0;
    int value = 0;
    while (NextReport(kind, value) && kind != 's') {
    }
    if (kind != 's') {
      kill(converter_, SIGKILL);
      return -1;  // the destructor ends the shell
    }
    finished_ = true;
    status_ = value;
  }
  // A read that finds nothing first hands on what the terminal still holds,
  // so this gets the console to its last byte.
  ReadConsole(0);
  return status_;
}

std::string TerminalSession::diagnostics() const {
  std::ifstream in(diagnosticsPath_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace boardbook::testing
