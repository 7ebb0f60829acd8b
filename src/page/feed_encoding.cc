/*
 * Prepares text and links for a feed. Text goes through a table of entities by byte, completed in
 * the constructor; URL paths go through a table computed at compile time.
 */
#include "page/feed_encoding.h"

#include <array>

#include "page/page_encoding.h"
#include "text/text.h"

namespace boardbook {

FeedEncoding::FeedEncoding(const CodePage& codePage)
    : entities_(HtmlEntitiesWithCharacters(codePage)) {
  for (int byte = 0; byte < 32; ++byte) {
    // Line feeds and carriage returns become U+FFFD as well; a tab keeps its entry.
    if (byte != '\t') entities_.Set(static_cast<unsigned char>(byte), "&#65533;");
  }
  entities_.Set(127, "&#65533;");
}

void FeedEncoding::WriteText(TextWriter& feed, std::string_view text) const {
  WriteWithEntities(feed, text, entities_);
}

void AppendUrlPath(std::string& url, std::string_view path) {
  // Whether a byte stands in a URL's path as it is: one lookup rather than
  // a search of the list (see WriteFeedEntry for its figure).
  static constexpr auto kAsItIs = [] {
    std::array<bool, 256> asItIs{};
    for (const char byte : std::string_view(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
             "/-._~!$&'()*+,;=:@")) {
      asItIs[static_cast<unsigned char>(byte)] = true;
    }
    return asItIs;
  }();
  for (const char byte : path) {
    // A plain char may be negative, which would index outside the table.
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\\') {
      url += '/';
    } else if (kAsItIs[code]) {
      url += byte;
    } else {
      // A blank becomes "%20". A percent sign becomes "%25", so an already escaped path would be
      // escaped twice.
      const char percent[] = {'%', kHexDigits[code >> 4],
                              kHexDigits[code & 15]};
      url.append(percent, 3);
    }
  }
}

std::string FeedUrl(std::string_view baseUrl, std::string_view path) {
  // The base is copied unchanged and no slash is added between it and the path.
  std::string url(baseUrl);
  AppendUrlPath(url, path);
  return url;
}

}  // namespace boardbook
