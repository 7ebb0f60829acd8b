// Writing untrusted text into a page so that a browser shows it as text.
#pragma once

#include <string_view>

#include "text/text_writer.h"

namespace boardbook {

// Writes `text` with "&" as "&amp;", "<" as "&lt;", ">" as "&gt;" and a
// double quote as "&quot;"; every other byte passes unchanged.
void WriteHtmlEscaped(TextWriter& out, std::string_view text);

}  // namespace boardbook
