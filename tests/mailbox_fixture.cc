/*
 * Runs the converter as a child process on a throwaway directory and builds the texts its output
 * is compared with. A test lays files in a Mailbox, starts a run, then checks the returned
 * RunResult and reads the pages back. Paths given to a Mailbox are resolved against root_, which
 * is also the child's working directory and goes away with the object. The free functions at the
 * end put together the expected page and console from the parts a test supplies.
 */
#include "mailbox_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace boardbook::testing {
namespace fs = std::filesystem;

namespace {

// A child that hangs is killed after this long.
constexpr unsigned kRunTimeLimitSeconds = 60;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Mailbox::Mailbox() {
  std::string pattern =
      (fs::temp_directory_path() / "boardbook-test-XXXXXX").string();
  // mkdtemp() writes the final name over the X's in place, so root_ can be set only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory");
  }
  root_ = pattern;
}

Mailbox::~Mailbox() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor,
  // which would end the test program.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// `relative` must not begin with "/": joining an absolute path drops root_.
std::string Mailbox::PathOf(std::string_view relative) const {
  return (fs::path(root_) / relative).string();
}

// Converts the root's separators too: "/tmp/box/info" becomes "\tmp\box\info".
std::string Mailbox::DosPathOf(std::string_view relative) const {
  std::string path = PathOf(relative);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

void Mailbox::Write(std::string_view relative, std::string_view bytes) const {
  const fs::path path = PathOf(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void Mailbox::MakeDirectory(std::string_view relative) const {
  fs::create_directories(PathOf(relative));
}

// Nothing for a missing file or a directory, but an empty string for an empty file, so tests can
// tell a page never written from a blank one.
std::optional<std::string> Mailbox::Read(std::string_view relative) const {
  const std::string path = PathOf(relative);
  if (!fs::is_regular_file(path)) return std::nullopt;
  return Slurp(path);
}

bool Mailbox::Exists(std::string_view relative) const {
  std::error_code ignored;
  // The link itself is looked at, not its target, so a dangling symbolic link exists.
  return fs::exists(fs::symlink_status(PathOf(relative), ignored));
}

std::vector<std::string> Mailbox::Files() const {
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root_)) {
    // is_directory() follows links, hence the first test: a link to a directory is listed like a
    // file.
    if (!item.is_symlink() && item.is_directory()) continue;
    files.push_back(item.path().lexically_relative(root_).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

RunResult Mailbox::Run(const StandardInput& input,
                       const std::vector<std::string>& arguments) const {
  return RunProgram(ConverterBinary(), input, {}, arguments);
}

// Blocks until the child has ended. Its output goes to files rather than pipes, so that it cannot
// stall on a full pipe while the parent waits.
RunResult Mailbox::RunProgram(const std::string& program,
                              const StandardInput& input,
                              const std::function<void()>& prepare,
                              const std::vector<std::string>& arguments) const {
  // The run's own files lie outside the mailbox, so that Files() sees only
  // what the converter wrote.
  char scratch[] = "/tmp/boardbook-run-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory");
  }
  const std::string dir = scratch;
  // Without bytes the input is /dev/zero, which never ends.
  const std::string inputPath =
      input.bytes ? dir + "/stdin" : std::string("/dev/zero");
  if (input.bytes) {
    std::ofstream(inputPath, std::ios::binary) << *input.bytes;
  }
  const std::string outPath = dir + "/stdout";
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const std::string errPath = dir + "/stderr";
  // Started from a descriptor, so that a child that `prepare` turns into
  // another user runs the program also when a directory on its way is
  // closed to that user (a build tree below /root).
  const int programFile = open(program.c_str(), O_PATH | O_CLOEXEC);
  if (programFile < 0) throw std::runtime_error("cannot open " + program);

  const pid_t child = fork();
  if (child < 0) {
    close(programFile);
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    const int in = open(inputPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Status 126 means that the setup failed, 127 below that the program could not be started.
    // _exit() keeps the child from flushing buffers and running exit handlers copied from the test
    // program.
    if (in < 0 || out < 0 || err < 0 || chdir(root_.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    // Runs once the streams are in place, so it can close or replace them, and a change of user
    // comes after the files were opened.
    if (prepare) prepare();
    // A pending alarm survives the exec, so the limit holds for the program itself.
    alarm(kRunTimeLimitSeconds);
    fexecve(programFile, argv.data(), environ);
    _exit(127);
  }
  close(programFile);
  int status = 0;
  waitpid(child, &status, 0);

  RunResult result;
  result.console = Slurp(outPath);
  result.diagnostics = Slurp(errPath);
  // -1 stands for a run ended by a signal, as by the alarm.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

std::string HomepageBlock() { return HomepageBlock(BOARDBOOK_HOMEPAGE_URL); }

std::string IndexPage(std::string_view title, std::string_view entries) {
  return PageHead(title) + HomepageBlock() + std::string(entries) + PageFoot();
}

std::string ConsoleStart() {
  return CrLf({"Boardbook to HTML KELPA V1.15", "", "", "searching..."});
}

// `progress` must bring its own line ends; nothing is added between it and "ok".
std::string CompleteConsole(std::string_view progress) {
  return ConsoleStart() + std::string(progress) + CrLf({"ok", ""});
}

// `status` brings its own leading blanks, as in "   error 53". Long paths are not wrapped here, so
// a test must spell out lines beyond 80 columns itself.
std::string ProgressLine(int level, std::string_view path,
                         std::string_view status) {
  return " " + std::to_string(level) + std::string(12, ' ') +
         std::string(path) + std::string(status) + "\r\n";
}

std::string ConverterBinary() { return BOARDBOOK_BINARY; }

}  // namespace boardbook::testing
