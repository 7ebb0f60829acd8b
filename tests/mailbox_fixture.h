// A scratch mailbox tree in a fresh temporary directory, and runs of the real
// converter in it.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pages.h"

namespace boardbook::testing {

// What one run of the converter left behind, apart from the files.
struct RunResult {
  std::string console;      // standard output, byte for byte
  std::string diagnostics;  // standard error
  int exitStatus = -1;      // -1 when the process did not exit normally
};

// How the converter's standard input is fed.
struct StandardInput {
  // Never ends and never holds byte 27: the run is never stopped.
  static StandardInput Endless() { return {}; }
  // Exactly these bytes, then the end of the input.
  static StandardInput Bytes(std::string bytes) {
    StandardInput input;
    input.bytes = std::move(bytes);
    return input;
  }
  std::optional<std::string> bytes;
};

class Mailbox {
 public:
  Mailbox();  // creates the directory
  ~Mailbox();  // removes it with everything in it

  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  const std::string& root() const { return root_; }
  std::string PathOf(std::string_view relative) const;
  // The same in the mailbox's own spelling, with "\" between the names.
  std::string DosPathOf(std::string_view relative) const;

  // Writes a file below the root, creating its directories.
  void Write(std::string_view relative, std::string_view bytes) const;
  void MakeDirectory(std::string_view relative) const;

  // The content of a file below the root, or nothing when it is missing.
  std::optional<std::string> Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

  // Every entry below the root that is not a directory (files, links,
  // FIFOs), relative to the root and sorted. Links are listed, not followed.
  std::vector<std::string> Files() const;

  // Runs the converter with the root as its current directory, given
  // `arguments` after its name.
  RunResult Run(const StandardInput& input = StandardInput::Endless(),
                const std::vector<std::string>& arguments = {}) const;

  // Runs `program` with the root as current directory, for tests that need
  // another binary or extra set-up in the child (`prepare` runs in the child
  // before exec).
  RunResult RunProgram(const std::string& program, const StandardInput& input,
                       const std::function<void()>& prepare = {},
                       const std::vector<std::string>& arguments = {}) const;

 private:
  std::string root_;
};

// The homepage block with the home page the converter was built with.
std::string HomepageBlock();
// A whole index page: head with `title`, homepage block, `entries`, foot.
std::string IndexPage(std::string_view title, std::string_view entries);
// The console up to and including "searching...".
std::string ConsoleStart();
// The console after a complete run: banner, "searching...", `progress`,
// "ok" and an empty line.
std::string CompleteConsole(std::string_view progress);
// One progress line: level field, path, status.
std::string ProgressLine(int level, std::string_view path,
                         std::string_view status = "");

// The path of the converter under test.
std::string ConverterBinary();

}  // namespace boardbook::testing
