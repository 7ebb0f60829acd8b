#include "page/page_markup.h"

namespace boardbook {

void PageHead(TextWriter& pageStream, const PageEncoding& encoding,
              std::string_view pageTitle, std::string_view feedLink) {
  pageStream.WriteLine("<HTML>");
  pageStream.WriteLine("<HEAD>");
  pageStream.Write("<TITLE>");
  encoding.WriteText(pageStream, pageTitle);
  pageStream.WriteLine("</TITLE>");
  if (!feedLink.empty()) {
    pageStream.Write(R"(<link rel="alternate" type="application/atom+xml" href=")");
    encoding.WriteLinkTarget(pageStream, feedLink);
    pageStream.WriteLine(R"(">)");
  }
  pageStream.WriteLine("</HEAD>");
  pageStream.WriteLine("<BODY>");
  pageStream.WriteLine(R"(<BODY BACKGROUND="back.jpg" BGCOLOR="#000000")");
  pageStream.Write(R"( TEXT="#FFFFFF" LINK="#DDDD00")");
  pageStream.WriteLine(R"( ALINK="#FFFF00" VLINK="#888800">)");
  pageStream.WriteLine("</BODY>");
  pageStream.Write("<H2><B><U>");
  encoding.WriteText(pageStream, pageTitle);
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
  encoding.WriteLinkTarget(index, homepageUrl);
  index.Write("\">Server Homepage ");
  encoding.WriteLinkTarget(index, homepageUrl);
  index.WriteLine("</A>");
  index.WriteLine("<BR>");
}

void WriteEntryBreak(TextWriter& index) { index.Write("<BR>"); }

void WriteIndexEntry(TextWriter& index, const PageEncoding& encoding,
                     const IndexEntry& entry) {
  constexpr int kBoard = 1;
  if (entry.level == kBoard && entry.listed) {
    index.Write("<LI><A HREF=\"");
    encoding.WriteLinkTarget(index, entry.pageLink);
    index.Write("\"><B><U>");
    encoding.WriteText(index, entry.name);
    index.Write("</B></U></A>(");
    encoding.WriteText(index, entry.countText);
    index.WriteLine(")");
  } else if (entry.listed) {
    index.Write("<A HREF=\"");
    encoding.WriteLinkTarget(index, entry.pageLink);
    index.Write("\">");
    encoding.WriteText(index, entry.name);
    index.Write("</A>(");
    encoding.WriteText(index, entry.countText);
    index.WriteLine(")  ");
  } else if (entry.level == kBoard) {
    index.Write("<LI><B><U>");
    encoding.WriteText(index, entry.name);
    index.WriteLine("(0)</B></U>");
  } else {
    encoding.WriteText(index, entry.name);
    index.WriteLine("(0)  ");
  }
}

}  // namespace boardbook
