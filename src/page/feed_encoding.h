// How the texts of the mailbox and of the operator enter a feed: an Atom
// document in ASCII, whatever bytes the mailbox's texts hold.
#pragma once

#include <string>
#include <string_view>

#include "page/html_escape.h"
#include "platform/code_page.h"
#include "text/text_writer.h"

namespace boardbook {

class FeedEncoding {
 public:
  // The mailbox's texts are in `codePage`: the CODEPAGE setting's, or
  // without one windows-1252, as browsers read the pages then.
  explicit FeedEncoding(const CodePage& codePage);

  // Writes `text` as XML character data or as the value of a double-quoted
  // attribute: "&", "<", ">" and the double quote as "&amp;", "&lt;",
  // "&gt;" and "&quot;", each byte above 127 as the numeric character
  // reference of its character ("&#252;"), or of U+FFFD ("&#65533;") where
  // the code page has none that can be shown, and each control byte but
  // the tab (bytes 0 to 31 and 127, which XML cannot hold or a reader would
  // not show) as "&#65533;". Every other byte passes as it is, so the feed
  // is ASCII and holds no entity that XML does not define.
  void WriteText(TextWriter& feed, std::string_view text) const;

 private:
  EntityTable entities_;
};

// The absolute URL of the file at `path` below the directory `baseUrl`,
// which ends with "/": `path` with each "\" taken as "/" (the separator of
// the mailbox's paths) and every byte that a URL's path cannot hold as it
// is percent-encoded ("%20", "%81"); letters, digits, "/" and
// -._~!$&'()*+,;=:@ stay. Bytes above 127 are encoded as they are, so the
// URL reaches the file that the mailbox names, whatever its code page.
std::string FeedUrl(std::string_view baseUrl, std::string_view path);

// Appends `path` to `url` as FeedUrl does.
void AppendUrlPath(std::string& url, std::string_view path);

}  // namespace boardbook
