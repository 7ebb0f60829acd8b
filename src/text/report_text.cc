/*
 * Escapes a text byte by byte, so that the result holds printable ASCII alone.
 */
#include "text/report_text.h"

#include "text/text.h"

namespace boardbook {

std::string ReportText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char byte : text) {
    // Unsigned, so that byte 0xe4 counts as 228 and not as negative.
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 32 && code <= 126) {
      shown += byte;
    } else {
      shown += "\\x";
      shown += LowerHexDigit(code >> 4);
      shown += LowerHexDigit(code);
    }
  }
  return shown;
}

}  // namespace boardbook
