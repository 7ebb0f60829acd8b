// Micro-benchmarks of the per-line work of a board page: reading a list line,
// decoding its message code and writing its page line; and of its feed:
// choosing the newest lines and writing their entries.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boards/message_code.h"
#include "boards/newest_messages.h"
#include "boards/page_line.h"
#include "page/feed_encoding.h"
#include "page/feed_markup.h"
#include "platform/code_page.h"
#include "support/memory_env.h"
#include "text/env.h"
#include "text/failure.h"
#include "text/line_reader.h"
#include "text/text_writer.h"
#include "text/writable_file.h"

namespace boardbook {
namespace {

// List lines at the mailbox's fixed columns, 118 bytes: one as most are,
// one with a character in its subject that the page escapes.
constexpr std::string_view kListLine =
    "KC3NTT5   4711 ALL      DL1ABC@DB0XY  DB0XYZ.DEU.E  30 01.12.99  15:58"
    "  123456Relais Antenne Treffen Bake QSL        $";
constexpr std::string_view kEscapedListLine =
    "KC3NTT5   4711 ALL      DL1ABC@DB0XY  DB0XYZ.DEU.E  30 01.12.99  15:58"
    "  123456Relais & Antenne Treffen Bake QSL      $";
static_assert(kListLine.size() == 118 && kEscapedListLine.size() == 118);

// The first line with the letters a, e, i, n, r and s of its subject as
// bytes above 127 (the tenth of its bytes that the high-byte board of
// bench/run.sh has), as a mailbox in code page 437 has them.
const std::string kHighByteListLine = [] {
  std::string line(kListLine);
  const std::string_view letters = "aeinrs";
  const std::string_view highBytes = "\x81\x84\x94\xE1\xC4\x9A";
  for (char& byte : line) {
    const std::size_t at = letters.find(byte);
    if (at != std::string_view::npos) byte = highBytes[at];
  }
  return line;
}();

// Pages written into nothing: the writer's work without the host's.
class NullFile final : public WritableFile {
 public:
  void Write(const char* data, std::size_t length) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(length);
  }
  void Close() override {}
};

void BM_DecodeMessageCode(benchmark::State& state) {
  const std::string_view code = kListLine.substr(0, 7);
  char room[kDecodedTextsRoom];
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeMessageCode(code, room));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeMessageCode);

// Decoding the code and writing the whole page line, as the board step does.
void BM_WriteMessageLine(benchmark::State& state, std::string_view line,
                         bool codePage) {
  TextWriter page;
  page.Open(std::make_unique<NullFile>());
  const PageEncoding encoding =
      codePage ? PageEncoding(LoadCodePage("437")) : PageEncoding();
  std::int64_t number = 0;
  for (auto _ : state) {
    WriteMessageLine(page, encoding, ++number, line);
  }
  page.Close();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(line.size() + 2));
}
BENCHMARK_CAPTURE(BM_WriteMessageLine, plain, kListLine, false);
BENCHMARK_CAPTURE(BM_WriteMessageLine, escaped, kEscapedListLine, false);
// The line with bytes above 127, as they are and with code page 437.
BENCHMARK_CAPTURE(BM_WriteMessageLine, high_bytes, kHighByteListLine, false);
BENCHMARK_CAPTURE(BM_WriteMessageLine, code_page, kHighByteListLine, true);

// Reading a list of CR LF lines from memory, line by line.
void BM_ReadLines(benchmark::State& state) {
  const std::size_t lines = 10000;
  std::string bytes;
  bytes.reserve(lines * (kListLine.size() + 2));
  for (std::size_t i = 0; i < lines; ++i) {
    bytes += kListLine;
    bytes += "\r\n";
  }
  for (auto _ : state) {
    testing::MemoryFile file(bytes);
    LineReader reader(file);
    while (!reader.AtEnd()) {
      benchmark::DoNotOptimize(reader.NextLine());
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(lines));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadLines);

// Writing a feed's entry of a list line, as each feed does for its
// newest messages.
void BM_WriteFeedEntry(benchmark::State& state) {
  TextWriter feed;
  feed.Open(std::make_unique<NullFile>());
  const FeedEncoding encoding(LoadCodePage("1252"));
  const FeedEntry entry{kListLine, "2010-12-03T23:59:56+01:00", "ALL\\PACKET",
                        "all\\Packet", ""};
  for (auto _ : state) {
    WriteFeedEntry(feed, encoding, "http://box.example.org/boards/", entry);
  }
  feed.Close();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFeedEntry);

// Choosing a feed's 30 newest messages from a list whose every line is
// newer than all before it (in the order of its dates, as a mailbox
// appends them: each line is kept), and from one in no order (few are).
void BM_ChooseNewestMessages(benchmark::State& state, bool inDateOrder) {
  constexpr std::string_view kCodeDigits =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::string> lines;
  std::uint32_t random = 24;
  for (std::size_t i = 0; lines.size() < (1 << 12); ++i) {
    std::string line(kListLine);
    std::size_t step = i;
    if (!inDateOrder) {
      random = random * 1664525 + 1013904223;
      step = random >> 8;
    }
    // Minute, hour, day and month in turn: 30 * 24 * 28 steps a month.
    line[4] = kCodeDigits[step % 30];
    line[3] = kCodeDigits[step / 30 % 24];
    line[2] = kCodeDigits[1 + step / 720 % 28];
    line[1] = kCodeDigits[1 + step / 20160 % 12];
    line[0] = kCodeDigits[10 + step / 241920 % 26];
    lines.push_back(line);
  }
  auto newest = std::make_unique<NewestMessages>(30);
  std::size_t next = 0;
  for (auto _ : state) {
    newest->OfferLine(lines[next]);
    if (++next == lines.size()) {
      next = 0;
      state.PauseTiming();
      newest = std::make_unique<NewestMessages>(30);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ChooseNewestMessages, date_order, true);
BENCHMARK_CAPTURE(BM_ChooseNewestMessages, no_order, false);

}  // namespace
}  // namespace boardbook

BENCHMARK_MAIN();
