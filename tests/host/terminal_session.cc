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
// the test process die before it can kill it.
constexpr unsigned kChildTimeLimitSeconds = 60;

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
                                 const struct termios& modes) {
  master_ = OpenMaster();
  const std::string name = TerminalName(master_);
  terminal_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0 || tcsetattr(terminal_, TCSANOW, &modes) != 0) {
    throw std::runtime_error("cannot set up the pseudo-terminal " + name);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  char pattern[] = "/tmp/boardbook-stderr-XXXXXX";
  const int diagnostics = mkstemp(pattern);
  if (diagnostics < 0) throw std::runtime_error("cannot create a file");
  diagnosticsPath_ = pattern;

  const std::string root = box.root();
  const std::string program = ConverterBinary();
  child_ = fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // A session of its own, with the terminal as controlling terminal, so
    // that the converter runs as it would in a user's shell.
    setsid();
    const int terminal = open(name.c_str(), O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(126);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(diagnostics, 2);
    close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      signal(signalNumber, SIG_DFL);
    }
    const struct rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (chdir(root.c_str()) != 0) _exit(126);
    alarm(kChildTimeLimitSeconds);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(diagnostics);
}

TerminalSession::~TerminalSession() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (terminal_ >= 0) close(terminal_);
  if (master_ >= 0) close(master_);
  if (!diagnosticsPath_.empty()) unlink(diagnosticsPath_.c_str());
}

struct termios TerminalSession::Modes() const {
  struct termios modes {};
  if (tcgetattr(terminal_, &modes) != 0) {
    throw std::runtime_error("cannot read the terminal's modes");
  }
  return modes;
}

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

void TerminalSession::Signal(int signalNumber) const {
  if (child_ > 0) kill(child_, signalNumber);
}

int TerminalSession::Finish() {
  if (child_ <= 0) return -1;
  const auto deadline = Clock::now() + kPatience;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child_, &status, WNOHANG);
    if (ended == child_) break;
    if (ended < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
      child_ = -1;
      return -1;
    }
    ReadConsole(10);
  }
  child_ = -1;
  // A read that finds nothing first hands on what the terminal still holds,
  // so this gets the console to its last byte.
  ReadConsole(0);
  return status;
}

std::string TerminalSession::diagnostics() const {
  std::ifstream in(diagnosticsPath_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace boardbook::testing
