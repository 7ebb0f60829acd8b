/*
 * Writes the HTML frame of a page and the entries of the index page straight to a TextWriter,
 * keeping nothing between calls. PageHead leaves a menu list open that PageFoot closes, so a
 * page's content has to be written between the two. Which PageEncoding call a text gets matters:
 * names and link targets of the mailbox are escaped or percent-encoded, while the operator's texts
 * and the counts keep any markup they hold.
 */
#include "page/page_markup.h"

namespace boardbook {

namespace {

// Writes the title: the operator's text, then the name at its end.
void WriteTitle(TextWriter& pageStream, const PageEncoding& encoding,
                std::string_view pageTitle, std::size_t nameLength) {
  // With a title of 10 bytes and a nameLength of 5, bytes 0 to 4 keep their markup and bytes 5 to
  // 9 are escaped. A nameLength above the title's size would wrap this unsigned difference, and
  // the second substr would throw.
  const std::size_t nameStart = pageTitle.size() - nameLength;
  encoding.WriteText(pageStream, pageTitle.substr(0, nameStart));
  encoding.WriteName(pageStream, pageTitle.substr(nameStart));
}

}  // namespace

void PageHead(TextWriter& pageStream, const PageEncoding& encoding,
              std::string_view pageTitle, std::size_t nameLength,
              std::string_view feedLink) {
  pageStream.WriteLine("<HTML>");
  pageStream.WriteLine("<HEAD>");
  pageStream.Write("<TITLE>");
  WriteTitle(pageStream, encoding, pageTitle, nameLength);
  pageStream.WriteLine("</TITLE>");
  if (!feedLink.empty()) {
    pageStream.Write(R"(<link rel="alternate" type="application/atom+xml" href=")");
    PageEncoding::WritePageLink(pageStream, feedLink);
    pageStream.WriteLine(R"(">)");
  }
  pageStream.WriteLine("</HEAD>");
  pageStream.WriteLine("<BODY>");
  pageStream.WriteLine(R"(<BODY BACKGROUND="back.jpg" BGCOLOR="#000000")");
  pageStream.Write(R"( TEXT="#FFFFFF" LINK="#DDDD00")");
  pageStream.WriteLine(R"( ALINK="#FFFF00" VLINK="#888800">)");
  pageStream.WriteLine("</BODY>");
  pageStream.Write("<H2><B><U>");
  WriteTitle(pageStream, encoding, pageTitle, nameLength);
  pageStream.WriteLine("</H5></U></B>");
  pageStream.WriteLine("<MENU>");
}

void PageFoot(TextWriter& pageStream) {
  pageStream.WriteLine("</MENU>");
  pageStream.WriteLine("</HTML>");
}

void WriteHomepageBlock(TextWriter& index, const PageEncoding& encoding,
                        std::string_view homepageUrl) {
  index.WriteLine("<BR>");
  index.Write("<A HREF=\"");
  encoding.WriteUrl(index, homepageUrl);
  index.Write("\">Server Homepage ");
  encoding.WriteUrl(index, homepageUrl);
  index.WriteLine("</A>");
  index.WriteLine("<BR>");
}

void WriteEntryBreak(TextWriter& index) { index.Write("<BR>"); }

void WriteIndexEntry(TextWriter& index, const PageEncoding& encoding,
                     const IndexEntry& entry) {
  constexpr int kBoard = 1;
  if (entry.level == kBoard && entry.listed) {
    index.Write("<LI><A HREF=\"");
    PageEncoding::WritePageLink(index, entry.pageLink);
    index.Write("\"><B><U>");
    encoding.WriteName(index, entry.name);
    index.Write("</B></U></A>(");
    encoding.WriteText(index, entry.countText);
    index.WriteLine(")");
  } else if (entry.listed) {
    index.Write("<A HREF=\"");
    PageEncoding::WritePageLink(index, entry.pageLink);
    index.Write("\">");
    encoding.WriteName(index, entry.name);
    index.Write("</A>(");
    encoding.WriteText(index, entry.countText);
    // A sub-board's entry starts no list item, so a browser runs such entries on in one line; the
    // spaces and the line end collapse to the gap between them.
    index.WriteLine(")  ");
  } else if (entry.level == kBoard) {
    index.Write("<LI><B><U>");
    encoding.WriteName(index, entry.name);
    index.WriteLine("(0)</B></U>");
  } else {
    encoding.WriteName(index, entry.name);
    index.WriteLine("(0)  ");
  }
}

}  // namespace boardbook
