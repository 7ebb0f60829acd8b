/*
 * Writes the fixed markup around a page's entries. PageHead opens the MENU list that PageFoot
 * closes, so the entries belong between the two calls, on the same stream.
 */
#include "index/page_frame.h"

namespace boardbook {

void PageHead(TextWriter& pageStream, std::string_view pageTitle) {
  pageStream.WriteLine("<HTML>");
  pageStream.WriteLine("<HEAD>");
  pageStream.Write("<TITLE>");
  pageStream.Write(pageTitle);
  pageStream.WriteLine("</TITLE>");
  pageStream.WriteLine("</HEAD>");
  pageStream.WriteLine("<BODY>");
  pageStream.WriteLine(R"(<BODY BACKGROUND="back.jpg" BGCOLOR="#000000")");
  // Written without a line end, so that the link colours of the next call continue this line.
  pageStream.Write(R"( TEXT="#FFFFFF" LINK="#DDDD00")");
  pageStream.WriteLine(R"( ALINK="#FFFF00" VLINK="#888800">)");
  pageStream.WriteLine("</BODY>");
  pageStream.Write("<H2><B><U>");
  pageStream.Write(pageTitle);
  pageStream.WriteLine("</H5></U></B>");
  pageStream.WriteLine("<MENU>");
}

void PageFoot(TextWriter& pageStream) {
  pageStream.WriteLine("</MENU>");
  pageStream.WriteLine("</HTML>");
}

}  // namespace boardbook
