#include "page/feed_markup.h"

#include <string>

#include "page/list_columns.h"

namespace boardbook {
namespace {

// Writes `name` as an element that holds `text`, on a line of its own.
void WriteTextElement(TextWriter& feed, const FeedEncoding& encoding,
                      std::string_view name, std::string_view text) {
  feed.Write("<");
  feed.Write(name);
  feed.Write(">");
  encoding.WriteText(feed, text);
  feed.Write("</");
  feed.Write(name);
  feed.WriteLine(">");
}

// Writes a link element with the attributes before href, `attributes`
// (each with a blank in front), to `url`.
void WriteLink(TextWriter& feed, const FeedEncoding& encoding,
               std::string_view attributes, std::string_view url) {
  feed.Write("<link");
  feed.Write(attributes);
  feed.Write(" href=\"");
  encoding.WriteText(feed, url);
  feed.WriteLine("\"/>");
}

}  // namespace

void WriteFeedHead(TextWriter& feed, const FeedEncoding& encoding,
                   std::string_view baseUrl, const FeedHead& head) {
  feed.WriteLine(R"(<?xml version="1.0" encoding="utf-8"?>)");
  feed.WriteLine(R"(<feed xmlns="http://www.w3.org/2005/Atom">)");
  WriteTextElement(feed, encoding, "title", head.title);
  feed.Write("<author><name>");
  encoding.WriteText(feed, head.authorName);
  feed.WriteLine("</name></author>");
  WriteTextElement(feed, encoding, "id", FeedUrl(baseUrl, head.idPath));
  WriteTextElement(feed, encoding, "updated", head.updated);
  WriteLink(feed, encoding, R"( rel="alternate" type="text/html")",
            FeedUrl(baseUrl, head.pagePath));
  WriteLink(feed, encoding, R"( rel="self" type="application/atom+xml")",
            FeedUrl(baseUrl, head.feedPath));
}

void WriteFeedEntry(TextWriter& feed, const FeedEncoding& encoding,
                    std::string_view baseUrl, const FeedEntry& entry) {
  const std::string_view code = FieldOf(entry.line, kMessageCode);
  // The link and the id in turn, in one string, and each byte of their
  // paths looked up in a table (AppendUrlPath): 241 to 172 ns per entry
  // against a new string for each and a search of the bytes a URL's path
  // keeps (BM_WriteFeedEntry).
  std::string url;
  const auto fileUrl = [&](std::string_view directory) -> const std::string& {
    url.assign(baseUrl);
    AppendUrlPath(url, directory);
    url += '/';
    AppendUrlPath(url, code);
    return url;
  };
  feed.WriteLine("<entry>");
  feed.Write("<title>");
  if (!entry.board.empty()) {
    encoding.WriteText(feed, entry.board);
    feed.Write(": ");
  }
  encoding.WriteText(feed, FieldOf(entry.line, kLinkText));
  feed.WriteLine("</title>");
  WriteLink(feed, encoding, "", fileUrl(entry.linkDirectory));
  WriteTextElement(feed, encoding, "id", fileUrl(entry.idDirectory));
  WriteTextElement(feed, encoding, "updated", entry.updated);
  if (!entry.board.empty()) {
    feed.Write("<category term=\"");
    encoding.WriteText(feed, entry.board);
    feed.WriteLine("\"/>");
  }
  feed.Write("<content type=\"text\">");
  const Column columns[] = {kCols9to14, kCols25to37, kCols39to50, kCols52to54};
  for (const Column& column : columns) {
    if (column.position != columns[0].position) feed.Write("  ");
    encoding.WriteText(feed, FieldOf(entry.line, column));
  }
  feed.WriteLine("</content>");
  feed.WriteLine("</entry>");
}

void WriteFeedFoot(TextWriter& feed) { feed.WriteLine("</feed>"); }

}  // namespace boardbook
