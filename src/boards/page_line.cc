#include "boards/page_line.h"

#include <cstddef>

#include "boards/message_code.h"
#include "page/message_line.h"

namespace boardbook {

void WriteMessageLine(TextWriter& page, const PageEncoding& encoding,
                      std::int64_t messageNumber, std::string_view line) {
  // The code is decoded first: a line too short for it fails before
  // anything can reach the page.
  static_assert(kDecodedTextsRoom <= kMessageTimesRoom);
  char times[kMessageTimesRoom];
  const char* const timesEnd = DecodeMessageCode(line.substr(0, 7), times);
  WritePageLine(page, encoding, messageNumber, line,
                {times, static_cast<std::size_t>(timesEnd - times)});
}

}  // namespace boardbook
