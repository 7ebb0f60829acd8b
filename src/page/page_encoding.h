// How the texts of the mailbox and of the operator enter a page: the one
// seam through which every title, heading, board name, index entry, field of
// a list line and link target of a page is written.
#pragma once

#include <string_view>

#include "text/text_writer.h"

namespace boardbook {

class PageEncoding {
 public:
  // Every byte is written as it is.
  PageEncoding() = default;

  // Writes `text` where a page shows it as text (the title, a heading, a
  // board's name, a count). Markup in it is not escaped.
  void WriteText(TextWriter& page, std::string_view text) const {
    page.Write(text);
  }

  // Writes `target` as the value of a double-quoted link attribute.
  void WriteLinkTarget(TextWriter& page, std::string_view target) const {
    page.Write(target);
  }
};

}  // namespace boardbook
