/*
 * Writes text in unbroken runs, cutting one only at a byte that has an entity, so text without
 * such bytes goes out in a single write.
 */
#include "boards/html_escape.h"

namespace boardbook {
namespace {

std::string_view EntityFor(char byte) {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}

}  // namespace

void WriteHtmlEscaped(TextWriter& out, std::string_view text) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view entity = EntityFor(text[i]);
    if (entity.empty()) continue;
    out.Write(text.substr(runStart, i - runStart));
    out.Write(entity);
    runStart = i + 1;
  }
  // For "a<b" this is the "b" left after "a" and "&lt;".
  out.Write(text.substr(runStart));
}

}  // namespace boardbook
