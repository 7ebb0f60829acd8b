// How the texts of the mailbox and of the operator enter a page: the one
// seam through which every title, heading, board name, index entry, field of
// a list line and link target of a page is written.
#pragma once

#include <memory>
#include <string_view>

#include "page/html_escape.h"
#include "platform/code_page.h"
#include "text/text_writer.h"

namespace boardbook {

// kHtmlEntities, and every byte above 127 as the numeric character
// reference of its character in `codePage` ("&#252;"), or of U+FFFD, the
// replacement character ("&#65533;"), where the code page defines none or
// gives a control character that a page cannot show.
EntityTable HtmlEntitiesWithCharacters(const CodePage& codePage);

class PageEncoding {
 public:
  // Every byte is written as it is: the pages have the mailbox's bytes.
  PageEncoding() = default;

  // The mailbox's texts are in `codePage`: every byte above 127 is written
  // as the numeric character reference of its character ("&#252;"), or in a
  // link target percent-encoded ("%81"), so that the pages are ASCII. A
  // byte that the code page leaves undefined, or gives a control character
  // that a page cannot show, is written as U+FFFD, the replacement
  // character ("&#65533;"). Bytes below 128 pass as they are.
  explicit PageEncoding(const CodePage& codePage);

  // Whether bytes above 127 are replaced.
  bool convertsHighBytes() const { return tables_ != nullptr; }

  // Writes `text` where a page shows it as text (the title, a heading, a
  // board's name, a count). Markup in it is not escaped.
  void WriteText(TextWriter& page, std::string_view text) const {
    if (tables_) {
      WriteHighBytesAs(page, text, tables_->fieldEntities);
    } else {
      page.Write(text);
    }
  }

  // Writes `target` as the value of a double-quoted link attribute.
  void WriteLinkTarget(TextWriter& page, std::string_view target) const {
    if (tables_) {
      WriteHighBytesAs(page, target, tables_->linkEntities);
    } else {
      page.Write(target);
    }
  }

  // The replacements of the bytes of a field of a list line, escaped for
  // HTML, and of its message code, a link target as well.
  const EntityTable& fieldEntities() const {
    return tables_ ? tables_->fieldEntities : kHtmlEntities;
  }
  const EntityTable& linkEntities() const {
    return tables_ ? tables_->linkEntities : kHtmlEntities;
  }
  // The field replacements two bytes at a time. Requires convertsHighBytes().
  const PairEntityTable& fieldPairs() const { return tables_->fieldPairs; }

 private:
  struct Tables {
    Tables(const EntityTable& fields, const EntityTable& links)
        : fieldEntities(fields), linkEntities(links), fieldPairs(fields) {}
    EntityTable fieldEntities;
    EntityTable linkEntities;
    PairEntityTable fieldPairs;
  };

  // Writes `text` with each byte above 127 replaced by its entry of
  // `entities`.
  static void WriteHighBytesAs(TextWriter& page, std::string_view text,
                               const EntityTable& entities);

  std::unique_ptr<const Tables> tables_;
};

}  // namespace boardbook
