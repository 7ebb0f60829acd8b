/*
 * Walks the text once, copying printable ASCII and spelling out every other byte as a
 * four-character escape.
 */
#include "text/report_text.h"

namespace boardbook {

std::string ReportText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char byte : text) {
    // A signed char would make byte 0xe4 negative and so a bad table index; as 228 it splits into
    // 14 and 4, giving "\xe4".
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 32 && code <= 126) {
      shown += byte;
    } else {
      shown += "\\x";
      shown += kHexDigits[code >> 4];
      shown += kHexDigits[code & 15];
    }
  }
  return shown;
}

}  // namespace boardbook
