#include "page/feed_encoding.h"

#include "page/page_encoding.h"
#include "text/text.h"

namespace boardbook {

FeedEncoding::FeedEncoding(const CodePage& codePage)
    : entities_(HtmlEntitiesWithCharacters(codePage)) {
  for (int byte = 0; byte < 32; ++byte) {
    if (byte != '\t') entities_.Set(static_cast<unsigned char>(byte), "&#65533;");
  }
  entities_.Set(127, "&#65533;");
}

void FeedEncoding::WriteText(TextWriter& feed, std::string_view text) const {
  std::size_t done = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::string_view entity =
        entities_.Of(static_cast<unsigned char>(text[at]));
    if (entity.empty()) continue;
    feed.Write(text.substr(done, at - done));
    feed.Write(entity);
    done = at + 1;
  }
  feed.Write(text.substr(done));
}

std::string FeedUrl(std::string_view baseUrl, std::string_view path) {
  constexpr std::string_view kUrlPathBytes =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "/-._~!$&'()*+,;=:@";
  std::string url(baseUrl);
  for (const char byte : path) {
    if (byte == '\\') {
      url += '/';
    } else if (kUrlPathBytes.find(byte) != std::string_view::npos) {
      url += byte;
    } else {
      const auto code = static_cast<unsigned char>(byte);
      url += '%';
      url += kHexDigits[code >> 4];
      url += kHexDigits[code & 15];
    }
  }
  return url;
}

}  // namespace boardbook
