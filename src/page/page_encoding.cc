#include "page/page_encoding.h"

#include <cstddef>
#include <string>

namespace boardbook {
namespace {

// Whether a page can show `character` as itself: not a control character
// (a reference to one of U+0080 to U+009F would even be read as a
// character of windows-1252), a surrogate or a noncharacter, and within the
// code pages' plane, whose references fit an EntityTable.
bool Showable(char32_t character) {
  return character >= 0x20 && !(character >= 0x7F && character <= 0x9F) &&
         !(character >= 0xD800 && character <= 0xDFFF) && character < 0xFFFE;
}

}  // namespace

char32_t ShownCharacter(char32_t character) {
  return Showable(character) ? character : kReplacementCharacter;
}

EntityTable HtmlEntitiesWithCharacters(const CodePage& codePage) {
  EntityTable entities = kHtmlEntities;
  for (std::size_t i = 0; i < codePage.size(); ++i) {
    const char32_t character = ShownCharacter(codePage[i]);
    entities.Set(
        static_cast<unsigned char>(128 + i),
        "&#" + std::to_string(static_cast<std::uint32_t>(character)) + ";");
  }
  return entities;
}

PageEncoding::PageEncoding(const CodePage& codePage)
    : tables_(std::make_unique<const Tables>(
          HtmlEntitiesWithCharacters(codePage))) {}

void PageEncoding::WritePageLink(TextWriter& page, std::string_view link) {
  // kLinkEntities but for the separators between the names, which stay.
  static constexpr EntityTable kPathEntities = [] {
    EntityTable entities = kLinkEntities;
    entities.lengths['\\'] = 0;
    return entities;
  }();
  if (link.starts_with('\\') || link.starts_with('/')) page.Write("./");
  WriteWithEntities(page, link, kPathEntities);
}

}  // namespace boardbook
