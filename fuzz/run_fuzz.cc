// A whole run of the converter over a mailbox tree made from the input, in a
// fresh temporary directory.
//
// The input holds the files of the tree one after the other, each ended by
// the byte 0x1E: init.bcm, BULLETIN.BCM, then the message lists of the
// boards "" (the INFOPATH directory itself), ALL, ALL\SUB and LONGBOARDNAME
// (whose directory is on disk in its 8.3 form). A file the input does not
// reach is missing. Two pages of an earlier run lie in the tree as well, one
// of them beside a list and one in the directory of a board GONE without a
// list.
//
// So that nothing can be written outside the tree, INFOPATH is pinned to the
// board directory whenever the settings would lead out of the tree, and no
// ".." can form in the board index.
//
// After the run: it has returned with status 0 or 1 and closed every file;
// nothing lies beside the tree; the files the run reads are unchanged; the
// only new files are index and board pages; every board page is complete
// (page head, one message line per list line, page foot) exactly as its list
// gives it, or is the untouched page of the earlier run; the index page
// begins with the page head and the homepage block, and a run that ended
// well also wrote its foot and said "ok".
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "terminal/console.h"
#include "terminal/keyboard.h"
#include "platform/posix_env.h"
#include "publish/posix_page_store.h"
#include "reference_page.h"
#include "reference_settings.h"
#include "run/run_driver.h"
#include "run/settings.h"
#include "scratch_tree.h"
#include "support/fake_account_host.h"
#include "support/pages.h"
#include "text/failure.h"
#include "text/text.h"

namespace boardbook::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr char kFileEnd = '\x1e';
constexpr std::string_view kHomepageUrl = "http://localhost/";
constexpr std::string_view kBanner = "Boardbook to HTML KELPA V1.15\r\n\r\n\r\n";
constexpr std::string_view kOldPage = "A PAGE OF AN EARLIER RUN\r\n";

struct BoardDirectory {
  const char* directory;
  const char* listName;
};

// In the order of the input's lists.
constexpr BoardDirectory kBoardDirectories[] = {
    {"info", "list.bcm"},
    {"info/all", "list.bcm"},
    {"info/all/sub", "LIST.BCM"},
    {"info/LONGBOAR", "list.bcm"},
};
constexpr const char* kOldPages[] = {"info/all/sub/LIST.HTM",
                                     "info/gone/list.htm"};

class EndlessKeyboard final : public Keyboard {
 public:
  KeyPoll Poll() override { return KeyPoll::kNothing; }
  int StopSignal() const override { return 0; }
  int HoldStopSignals() override { return 0; }
};

std::vector<std::string_view> SplitFiles(std::string_view bytes) {
  std::vector<std::string_view> files;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find(kFileEnd, start)) !=
                        std::string_view::npos;
       start = end + 1) {
    files.push_back(bytes.substr(start, end - start));
  }
  if (start < bytes.size()) files.push_back(bytes.substr(start));
  return files;
}

// Whether the INFOPATH directory lies inside the mailbox directory: a
// relative path, without drive letter, that never climbs above its start.
bool StaysInTree(std::string_view infoPath) {
  if (infoPath.empty() || infoPath.front() == '\\') return false;
  if (infoPath.find(':') != std::string_view::npos) return false;
  int depth = 0;
  std::size_t start = 0;
  while (start <= infoPath.size()) {
    std::size_t end = infoPath.find('\\', start);
    if (end == std::string_view::npos) end = infoPath.size();
    const std::string_view component = infoPath.substr(start, end - start);
    if (component == "..") {
      if (--depth < 0) return false;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// The board index with every "." that follows a "." (NULs are invisible to
// the reader) turned into "_", so that no board path climbs.
std::string WithoutClimbing(std::string_view boardIndex) {
  std::string result(boardIndex);
  char previous = 0;
  for (char& byte : result) {
    if (byte == '\0') continue;
    if (byte == '.' && previous == '.') byte = '_';
    previous = byte;
  }
  return result;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& byte : folded) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
  }
  return folded;
}

int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry :
       fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::string ContentOf(int fd) {
  std::string content;
  char buffer[4096];
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return content;
}

// A board page is its head, with a title that names the board, the lines
// of its list and its foot, nothing else.
void CheckBoardPage(const std::string& page, const std::string& lines,
                    const std::string& boxHeader) {
  const std::size_t frame =
      testing::PageHead("").size() + testing::PageFoot().size();
  FUZZ_CHECK(page.size() >= frame + lines.size());
  const std::size_t titles = page.size() - frame - lines.size();
  FUZZ_CHECK(titles % 2 == 0);
  const std::size_t titleLength = titles / 2;
  FUZZ_CHECK(titleLength <= kMaxTextLength);
  const std::string title =
      page.substr(testing::PageHead("").find("</TITLE>"), titleLength);
  FUZZ_CHECK(title.starts_with(boxHeader + " - List Board "));
  FUZZ_CHECK(page == testing::BoardPage(title, lines));
}

void CheckIndexPage(const std::string& page, ExitStatus status,
                    const ReferenceSettings& settings) {
  const std::string title =
      settings.boxAddress + " " + settings.boxHeader + " - Bulletins";
  if (title.size() > kMaxTextLength) {
    // The page was created, and the run failed on forming its title.
    FUZZ_CHECK(page.empty());
    FUZZ_CHECK(status == kExitFailure);
    return;
  }
  FUZZ_CHECK(page.starts_with(testing::PageHead(title) +
                              testing::HomepageBlock(kHomepageUrl)));
  if (status == kExitSuccess) FUZZ_CHECK(page.ends_with(testing::PageFoot()));
}

struct Outcome {
  ExitStatus status;
  std::string console;
  std::string diagnostics;
};

// Runs the converter in `directory`, with the program's own reading of the
// settings first held to the rules', since the run may write only once it
// is sure where.
Outcome RunIn(const fs::path& directory, const ReferenceSettings& settings) {
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  {
    PathLookup lookup;
    OpenFiles openFiles;
    PosixEnv env(lookup, openFiles);
    try {
      const Settings read = ReadSettings(env);
      FUZZ_CHECK(!settings.lineTooLong);
      FUZZ_CHECK(read.infoPath == settings.infoPath);
      FUZZ_CHECK(read.boxAddress == settings.boxAddress);
      FUZZ_CHECK(read.boxHeader == settings.boxHeader);
    } catch (const Failure& failure) {
      FUZZ_CHECK(settings.lineTooLong);
      FUZZ_CHECK(failure.number() == FailureNumber::kInvalidArgument);
    }
  }

  const int consoleFd = memfd_create("console", 0);
  FUZZ_CHECK(consoleFd >= 0);
  const int descriptors = OpenDescriptorCount();
  Outcome outcome;
  std::ostringstream diagnostics;
  {
    PathLookup lookup;
    OpenFiles openFiles;
    PosixEnv env(lookup, openFiles);
    PosixPageStore pages(lookup, openFiles);
    Console console(consoleFd);
    EndlessKeyboard keyboard;
    // An account host that is not root: the run keeps the fuzzer's user.
    testing::FakeAccountHost accounts;
    accounts.identity.effectiveUid = 1000;
    // No configuration file: the home page is the default.
    const ConfigSource config{
        (directory.parent_path() / "absent-boardbook2html.conf").string(),
        false, std::string(kHomepageUrl)};
    RunFigures figures;
    outcome.status = RunConverter(env, pages, console, keyboard, accounts,
                                  config, {}, diagnostics, figures);
  }
  FUZZ_CHECK(OpenDescriptorCount() == descriptors);
  fs::current_path(previous);
  outcome.console = ContentOf(consoleFd);
  close(consoleFd);
  outcome.diagnostics = diagnostics.str();
  return outcome;
}

// Standard error: whole lines without control characters, each a failed
// board's report or a warning; after a failure, the failure's report last.
void CheckDiagnostics(std::string_view diagnostics, bool success) {
  FUZZ_CHECK(diagnostics.empty() || diagnostics.ends_with("\n"));
  std::size_t lines = 0;
  for (std::size_t start = 0; start < diagnostics.size(); ++lines) {
    const std::size_t end = diagnostics.find('\n', start);
    const std::string_view line = diagnostics.substr(start, end - start);
    start = end + 1;
    FUZZ_CHECK(std::none_of(line.begin(), line.end(), [](char byte) {
      return static_cast<unsigned char>(byte) < 32 || byte == 127;
    }));
    const bool last = start == diagnostics.size();
    if (!success && last) {
      FUZZ_CHECK(line.starts_with("boardbook2html: "));
    } else {
      FUZZ_CHECK(line.starts_with("boardbook2html: board ") ||
                 line.starts_with("boardbook2html: warning: "));
    }
  }
  FUZZ_CHECK(success || lines > 0);
}

void CheckRun(std::string_view input) {
  ScratchTree tree;
  const std::vector<std::string_view> files = SplitFiles(input);

  std::string initBcm(files.empty() ? "" : files[0]);
  ReferenceSettings settings = ReadSettingsByRules(initBcm);
  if (!settings.lineTooLong && !StaysInTree(settings.infoPath)) {
    // A last line of its own: the byte before the CR keeps the CR from
    // being an ordinary byte after an LF, and no Ctrl-Z may hide it.
    std::erase(initBcm, '\x1a');
    initBcm += "\x01\r\nINFOPATH info\r\n";
    settings = ReadSettingsByRules(initBcm);
    FUZZ_CHECK(settings.lineTooLong || settings.infoPath == "INFO");
  }
  tree.Write("init.bcm", initBcm);
  if (files.size() > 1) tree.Write("BULLETIN.BCM", WithoutClimbing(files[1]));

  std::map<std::string, std::string> lists;  // board directory -> list.bcm
  for (std::size_t i = 0; i < std::size(kBoardDirectories); ++i) {
    const BoardDirectory& board = kBoardDirectories[i];
    tree.MakeDirectory(board.directory);
    if (files.size() > 2 + i) {
      tree.Write(std::string(board.directory) + "/" + board.listName,
                 files[2 + i]);
      lists[board.directory] = files[2 + i];
    }
  }
  for (const char* oldPage : kOldPages) tree.Write(oldPage, kOldPage);

  const std::map<std::string, std::string> before = tree.Files();
  const std::vector<std::string> directories = tree.Directories();
  const Outcome outcome = RunIn(tree.root(), settings);

  FUZZ_CHECK(outcome.status == kExitSuccess ||
             outcome.status == kExitFailure);
  FUZZ_CHECK(tree.Surroundings() == std::vector<std::string>{"box"});
  FUZZ_CHECK(tree.Directories() == directories);
  FUZZ_CHECK(outcome.console.starts_with(kBanner));
  if (outcome.status == kExitSuccess) {
    FUZZ_CHECK(outcome.console.ends_with("ok\r\n\r\n"));
  }
  CheckDiagnostics(outcome.diagnostics, outcome.status == kExitSuccess);

  const std::map<std::string, std::string> after = tree.Files();
  for (const auto& [path, bytes] : before) {
    if (Folded(fs::path(path).extension().string()) == ".HTM") continue;
    FUZZ_CHECK(after.count(path) == 1 && after.at(path) == bytes);
  }
  int indexPages = 0;
  std::map<std::string, int> boardPages;  // by directory
  for (const auto& [path, bytes] : after) {
    if (before.count(path) && Folded(path).ends_with(".BCM")) continue;
    const std::string directory = fs::path(path).parent_path().string();
    const std::string name = Folded(fs::path(path).filename().string());
    if (name == "BULLETIN.HTM") {
      ++indexPages;
      CheckIndexPage(bytes, outcome.status, settings);
      continue;
    }
    FUZZ_CHECK(name == "LIST.HTM");
    FUZZ_CHECK(++boardPages[directory] == 1);
    if (before.count(path) && bytes == kOldPage) continue;
    const auto list = lists.find(directory);
    FUZZ_CHECK(list != lists.end());
    const std::optional<std::string> lines = MessageLinesFor(list->second);
    FUZZ_CHECK(lines.has_value());
    CheckBoardPage(bytes, *lines, settings.boxHeader);
  }
  FUZZ_CHECK(indexPages <= 1);
  if (outcome.status == kExitSuccess) FUZZ_CHECK(indexPages == 1);
}

}  // namespace
}  // namespace boardbook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  boardbook::fuzz::CheckRun(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
