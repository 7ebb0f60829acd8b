// How the texts of the mailbox and of the operator enter a page: the one
// seam through which every title, heading, board name, index entry, field of
// a list line and link target of a page is written.
#pragma once

#include <memory>
#include <string_view>

#include "page/html_escape.h"
#include "page/link_reference.h"
#include "platform/code_page.h"
#include "text/text_writer.h"

namespace boardbook {

// U+FFFD, the replacement character.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character that a page shows for `character`, the character of a byte
// of a code page: itself, or kReplacementCharacter for kNoCharacter and for
// a character that a page cannot show (a control character, a surrogate, a
// noncharacter, one beyond U+FFFD).
char32_t ShownCharacter(char32_t character);

// kHtmlEntities, and every byte above 127 as the numeric character
// reference of its ShownCharacter in `codePage` ("&#252;", "&#65533;").
EntityTable HtmlEntitiesWithCharacters(const CodePage& codePage);

class PageEncoding {
 public:
  // Every byte is written as it is: the pages have the mailbox's bytes.
  PageEncoding() = default;

  // The mailbox's texts are in `codePage`: every byte above 127 is written
  // as the numeric character reference of its character ("&#252;"), so that
  // the pages are ASCII (in a link target it is percent-encoded, "%81", as
  // without a code page). A byte that the code page leaves undefined, or
  // gives a control character that a page cannot show, is written as U+FFFD,
  // the replacement character ("&#65533;"). Bytes below 128 pass as they
  // are.
  explicit PageEncoding(const CodePage& codePage);

  // Whether bytes above 127 are replaced.
  bool convertsHighBytes() const { return tables_ != nullptr; }

  // Writes the operator's `text` where a page shows it as text (the box's
  // address and header in a title, a count). Markup in it is not escaped.
  void WriteText(TextWriter& page, std::string_view text) const {
    if (tables_) {
      WriteWithEntities(page, text, tables_->fieldEntities, kFromHighBytes);
    } else {
      page.Write(text);
    }
  }

  // Writes `name`, a name of the mailbox (a board, a sub-board, a board
  // path), where a page shows it as text: "&", "<", ">" and the double quote
  // become entity references, so that the reader sees the name as it is
  // written.
  void WriteName(TextWriter& page, std::string_view name) const {
    WriteWithEntities(page, name, fieldEntities());
  }

  // Writes `link`, the path of a page below the page that links it (names
  // joined by "\" or "/"), as the value of a double-quoted link attribute:
  // the separators as they are (browsers take a "\" for a "/"), every byte
  // of a name as kLinkEntities has it. A link that begins with a separator
  // (an empty board name) begins with "./", so that it stays below the page
  // rather than naming the server's root or, with two, another host.
  static void WritePageLink(TextWriter& page, std::string_view link);

  // Writes the operator's URL `url` as the value of a double-quoted link
  // attribute, or where the page shows it: as it is, but for a byte above
  // 127, percent-encoded with a code page.
  void WriteUrl(TextWriter& page, std::string_view url) const {
    if (tables_) {
      WriteWithEntities(page, url, kLinkEntities, kFromHighBytes);
    } else {
      page.Write(url);
    }
  }

  // The replacements of the bytes of a field of a list line, escaped for
  // HTML (its message code is a link target: kLinkEntities).
  const EntityTable& fieldEntities() const {
    return tables_ ? tables_->fieldEntities : kHtmlEntities;
  }
  // The field replacements two bytes at a time. Requires convertsHighBytes().
  const PairEntityTable& fieldPairs() const { return tables_->fieldPairs; }

 private:
  struct Tables {
    explicit Tables(const EntityTable& fields)
        : fieldEntities(fields), fieldPairs(fields) {}
    EntityTable fieldEntities;
    PairEntityTable fieldPairs;
  };

  // The first byte that the operator's texts have replaced.
  static constexpr unsigned char kFromHighBytes = 128;

  std::unique_ptr<const Tables> tables_;
};

}  // namespace boardbook
