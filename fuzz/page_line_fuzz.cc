// The page line of every line of a list against the message-line layout:
// the number, the decoded date and time, the link to the message and the
// fields cut at their columns and escaped for HTML, without a code page and
// with code page 437 (bytes above 127 as references); the link asks for the
// message code's bytes either way. A line shorter than six characters fails
// with number 5 before any byte of it reaches the page.
//
// The input's first five bytes give the number of the first line, so that
// numbers of every length occur; the rest is read as a list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "boards/page_line.h"
#include "check.h"
#include "page/page_encoding.h"
#include "platform/code_page.h"
#include "reference_page.h"
#include "reference_reader.h"
#include "support/string_file.h"
#include "text/failure.h"
#include "text/text_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace boardbook;
  using namespace boardbook::fuzz;
  constexpr std::size_t kNumberBytes = 5;
  if (size < kNumberBytes) return 0;
  std::uint64_t number = 1;
  for (std::size_t i = 0; i < kNumberBytes; ++i) {
    number += std::uint64_t{data[i]} << (8 * i);
  }
  const std::string_view list(
      reinterpret_cast<const char*>(data) + kNumberBytes, size - kNumberBytes);
  const ReferenceLines lines = ReadLinesByConvention(list);

  // Each list without a code page and with code page 437, whose table is
  // built once.
  static const CodePage kCodePage437 = LoadCodePage("437");
  static const PageEncoding kCodePageEncoding(kCodePage437);
  for (const CodePage* codePage :
       {static_cast<const CodePage*>(nullptr), &kCodePage437}) {
    const PageEncoding plain;
    const PageEncoding& encoding = codePage ? kCodePageEncoding : plain;
    std::string written;
    std::string expected;
    std::uint64_t lineNumber = number;
    {
      TextWriter page;
      page.Open(std::make_unique<testing::StringFile>(written));
      for (const std::string& line : lines.lines) {
        const std::optional<std::string> pageLine =
            MessageLineFor(lineNumber, line, codePage);
        bool refused = false;
        try {
          WriteMessageLine(page, encoding,
                           static_cast<std::int64_t>(lineNumber), line);
        } catch (const Failure& failure) {
          refused = failure.number() == FailureNumber::kInvalidArgument;
        }
        FUZZ_CHECK(refused == !pageLine.has_value());
        if (pageLine) expected += *pageLine;
        ++lineNumber;
      }
      page.Close();
    }
    FUZZ_CHECK(written == expected);
  }
  return 0;
}
