/*
 * Feeds LineReader from files in memory and checks how it cuts bytes into lines, when it warns and
 * how it fails. The usual loop asks AtEnd before each ReadLine, because a read at the end is a
 * failure and not an empty line. The tables run with several piece sizes, since a line end or a
 * run of NULs may be split between two reads and must still give the same lines. The remaining
 * tests cover Ctrl-Z, the length limit and the message for files with LF line ends.
 */
#include "text/line_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "failure_code.h"
#include "support/memory_env.h"
#include "text/failure.h"

namespace boardbook {
namespace {

using testing::FailureCodeOf;
using testing::MemoryFile;

// The chunk is the size of the pieces in which the file hands over its bytes. LineNumber is 0
// before the first read and afterwards the number, counted from 1, of the line last read.
std::vector<std::string> ReadAll(const std::string& bytes, std::size_t chunk) {
  MemoryFile file(bytes, {chunk});
  LineReader reader(file);
  std::vector<std::string> lines;
  // One Text serves for all lines, so ReadLine has to replace what the line before left in it.
  Text line;
  EXPECT_EQ(reader.LineNumber(), 0u);
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    lines.push_back(line);
    EXPECT_EQ(reader.LineNumber(), lines.size()) << "the number of the line";
  }
  return lines;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// A CR ends a line and takes a following LF with it, unless it comes right after an ordinary LF.
// In "A\n\r\nB\r\n" the first LF is ordinary, so the CR is too, and so is the LF behind it; only
// the CR after B ends the line. NULs are dropped before these rules apply, yet a NUL behind a line
// end still counts as more input and gives an empty last line.
TEST(LineReaderTest, FollowsTheMailboxLineConvention) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after an embedded NUL, where a plain literal would stop. "\x1a"
  // stands apart from "A" because the hex escape would otherwise take in the A.
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF lines", "A\r\nB\r\n", {"A", "B"}},
      {"last line without end", "A\r\nB", {"A", "B"}},
      {"two line ends give an empty line", "A\r\n\r\nB", {"A", "", "B"}},
      {"CR alone ends a line", "A\rB\r", {"A", "B"}},
      {"LF alone is an ordinary byte", "A\nB\nC", {"A\nB\nC"}},
      {"CR right after an ordinary LF is ordinary", "A\n\rB\rC",
       {"A\n\rB", "C"}},
      {"LF after that ordinary CR is ordinary too", "A\n\r\nB\r\n",
       {"A\n\r\nB"}},
      {"LF-only file up to its first lone CR", "A\nB\n\rC\r\n",
       {"A\nB\n\rC"}},
      {"NULs are invisible", "A\0B\r\nC\0"s, {"AB", "C"}},
      {"NUL between LF and CR keeps the CR ordinary", "A\n\0\rB\r"s,
       {"A\n\rB"}},
      {"CR NUL LF is one line end", "A\r\0\0\nB"s, {"A", "B"}},
      {"CR LF NUL at the end gives one more line", "A\r\n\0"s, {"A", ""}},
      {"CR NUL at the end gives one more line", "A\r\0"s, {"A", ""}},
      {"CR NUL then text", "A\r\0B"s, {"A", "B"}},
      {"Ctrl-Z ends the file", "A\r\nB\x1a\r\nC\r\n", {"A", "B"}},
      {"Ctrl-Z first", "\x1a" "A\r\n", {}},
      {"Ctrl-Z right after a line end", "A\r\n\x1a", {"A"}},
      {"NUL then Ctrl-Z gives an empty line", "A\r\n\0\x1a"s, {"A", ""}},
      {"TAB and high bytes stay", "\t\xe4\xff\r\n", {"\t\xe4\xff"}},
  };
  for (const Case& c : cases) {
    // With pieces of 1 byte every CR is parted from its LF; the largest size hands over each file
    // whole.
    for (std::size_t chunk : {1, 2, 3, 1 << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(ReadAll(c.bytes, chunk), c.lines);
    }
  }
}

TEST(LineReaderTest, NothingAfterCtrlZIsRead) {
  std::string bytes = "A\r\n\x1a";
  bytes.append(1 << 20, 'x');
  MemoryFile file(bytes, {4096});
  LineReader reader(file);
  Text line;
  ASSERT_FALSE(reader.AtEnd());
  reader.ReadLine(line);
  EXPECT_TRUE(reader.AtEnd());
  // Asking again must not read past the Ctrl-Z.
  EXPECT_TRUE(reader.AtEnd());
  // The Ctrl-Z is in the first piece of 4096 bytes, so no second piece may be fetched.
  EXPECT_LE(file.position(), 4096u);
}

TEST(LineReaderTest, ReadingAtTheEndIsFailure62) {
  MemoryFile file("A\r\n");
  LineReader reader(file);
  Text line;
  reader.ReadLine(line);
  EXPECT_EQ(FailureCodeOf([&] { reader.ReadLine(line); }), 62);
}

// The limit applies to the bytes kept: 32767 of them plus 5 NULs still make a valid line. Two
// bytes more than the limit fail with code 5.
TEST(LineReaderTest, LineLimitIs32767Bytes) {
  const std::string longest(kMaxTextLength, 'x');
  EXPECT_EQ(ReadAll(longest + "\r\nB", 1000),
            (std::vector<std::string>{longest, "B"}));
  // NULs do not count towards the length.
  EXPECT_EQ(ReadAll(longest + std::string(5, '\0'), 1000).front(), longest);

  const std::string tooLong = longest + "xy\r\n";
  MemoryFile file(tooLong, {1000});
  LineReader reader(file);
  Text line;
  EXPECT_EQ(FailureCodeOf([&] { reader.ReadLine(line); }), 5);
  // The buffer may not keep growing with the input before the failure is raised.
  EXPECT_LE(line.capacity(), 2 * kMaxTextLength);
}

// A file whose first line runs to the file's end and holds an LF has LF line
// ends: the reader warns, once, and reads it as the convention says.
TEST(LineReaderTest, WarnsOfAFileWithLineFeedEndsOnly) {
  using namespace std::string_literals;
  struct WarnCase {
    const char* name;
    std::string bytes;
    bool warned;
  };
  // Only the first line decides. "A\r\nB\nC\n" has a real line end before its bare LFs and stays
  // silent, while in "A\n\rB\n" the CR ends no line, so the file is one line and is warned of.
  const WarnCase cases[] = {
      {"LF line ends", "A\nB\n", true},
      {"LF line ends, no LF at the end", "A\nB", true},
      {"LF line ends up to a Ctrl-Z", "A\nB\n\x1a\r\n", true},
      {"NULs and LF line ends", "\0A\n\0B\n"s, true},
      {"an LF before a CR directly after it", "A\n\rB\n", true},
      {"CR LF lines", "A\r\nB\r\n", false},
      {"CR LF, then LF alone", "A\r\nB\nC\n", false},
      {"LF alone, then a CR", "A\nB\rC\n", false},
      {"one line without any line end", "ABC", false},
      {"empty file", "", false},
  };
  for (const WarnCase& c : cases) {
    // The size plus one delivers the file in a single piece and is not zero for the empty file.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, c.bytes.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
      MemoryFile file(c.bytes, {chunk});
      std::vector<std::string> warnings;
      LineReader reader(file, [&warnings](const std::string& warning) {
        warnings.push_back(warning);
      });
      std::vector<std::string> lines;
      Text line;
      while (!reader.AtEnd()) {
        reader.ReadLine(line);
        lines.push_back(line);
      }
      // ReadAll builds its reader without a warning callback, so this also shows that warning
      // leaves the lines unchanged.
      EXPECT_EQ(lines, ReadAll(c.bytes, chunk));
      EXPECT_EQ(warnings,
                c.warned ? std::vector<std::string>{"a file in memory holds LF "
                                                    "line ends but no CR: it "
                                                    "is read as a single line"}
                         : std::vector<std::string>{});
    }
  }
}

// A file with LF line ends longer than a line may be: the failure says why.
TEST(LineReaderTest, LineTooLongSaysWhenTheLinesEndWithLineFeeds) {
  // Each round adds 8 bytes, so the loop stops at 4096 rounds with 32768 bytes, one above the
  // limit.
  std::string lineFeedLines;
  while (lineFeedLines.size() <= kMaxTextLength) lineFeedLines += "9C1FTE1\n";
  for (const bool lineFeeds : {true, false}) {
    const std::string bytes =
        lineFeeds ? lineFeedLines : "A\r\n" + lineFeedLines;
    MemoryFile file(bytes);
    LineReader reader(file);
    Text line;
    try {
      while (!reader.AtEnd()) reader.ReadLine(line);
      // Reached only when the whole file was read without a failure, which would otherwise let the
      // test pass unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), 5);
      EXPECT_TRUE(std::string(failure.what())
                      .starts_with("a file in memory line " +
                                   std::string(lineFeeds ? "1" : "2") +
                                   ": a line longer than 32767 bytes"))
          << failure.what();
      EXPECT_EQ(std::string(failure.what()).ends_with(
                    "; its lines seem to end with LF alone, which ends no line"),
                lineFeeds)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace boardbook
