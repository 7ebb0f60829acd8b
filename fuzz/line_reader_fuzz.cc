// The line reader against the reading convention, over every way a file can
// hand out its bytes: all at once, one byte per read, and in pieces of mixed
// sizes drawn from the input itself; lines are taken as views and as copies.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "check.h"
#include "reference_reader.h"
#include "support/memory_env.h"
#include "text/failure.h"
#include "text/line_reader.h"

namespace boardbook::fuzz {
namespace {

// Piece sizes of 1 to 64 bytes, drawn deterministically from the input.
std::vector<std::size_t> MixedPieceSizes(std::string_view bytes) {
  std::uint32_t state = 2166136261u;
  for (const char byte : bytes) {
    state = (state ^ static_cast<unsigned char>(byte)) * 16777619u;
  }
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 17; ++i) {
    state = state * 1103515245u + 12345u;
    sizes.push_back(1 + (state >> 16) % 64);
  }
  return sizes;
}

// What a line of the convention can never hold.
void CheckLineShape(const Text& line) {
  FUZZ_CHECK(line.size() <= kMaxTextLength);
  for (std::size_t i = 0; i < line.size(); ++i) {
    FUZZ_CHECK(line[i] != '\0');
    FUZZ_CHECK(line[i] != '\x1a');
    // A CR stays in a line only right after an LF that is part of it.
    if (line[i] == '\r') FUZZ_CHECK(i > 0 && line[i - 1] == '\n');
  }
}

void CheckReader(std::string_view bytes, std::vector<std::size_t> pieceSizes,
                 const ReferenceLines& expected) {
  testing::MemoryFile file(bytes, std::move(pieceSizes));
  LineReader reader(file);
  Text line = "left from before";
  std::size_t count = 0;
  while (!reader.AtEnd()) {
    FUZZ_CHECK(count <= expected.lines.size());
    try {
      // Both ways of taking a line, in turn: the view the board step takes
      // and the copy the other readers take.
      if (count % 2 == 0) {
        line = reader.NextLine();
      } else {
        reader.ReadLine(line);
      }
    } catch (const Failure& failure) {
      FUZZ_CHECK(failure.number() == FailureNumber::kInvalidArgument);
      FUZZ_CHECK(expected.lineTooLong && count == expected.lines.size());
      return;
    }
    FUZZ_CHECK(count < expected.lines.size());
    CheckLineShape(line);
    FUZZ_CHECK(line == expected.lines[count]);
    ++count;
  }
  FUZZ_CHECK(!expected.lineTooLong);
  FUZZ_CHECK(count == expected.lines.size());

  // At the end the reader stays at the end, reads nothing more and refuses
  // another line with failure 62.
  const std::size_t reads = file.reads();
  FUZZ_CHECK(reader.AtEnd());
  bool refused = false;
  try {
    reader.ReadLine(line);
  } catch (const Failure& failure) {
    refused = failure.number() == FailureNumber::kInputPastEnd;
  }
  FUZZ_CHECK(refused);
  FUZZ_CHECK(reader.AtEnd());
  FUZZ_CHECK(file.reads() == reads);
}

}  // namespace
}  // namespace boardbook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace boardbook::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ReferenceLines expected = ReadLinesByConvention(bytes);
  CheckReader(bytes, {}, expected);
  CheckReader(bytes, {1}, expected);
  CheckReader(bytes, MixedPieceSizes(bytes), expected);
  return 0;
}
