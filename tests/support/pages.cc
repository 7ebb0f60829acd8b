/*
 * Builds expected bytes by plain concatenation, so that a comparison can be exact to the byte.
 * Fixed page parts go through CrLf, which ends each line, and BoardPage sets its lines between
 * PageHead and PageFoot. The index entries and ListLine come back without a line end, which the
 * caller has to add. Nothing is escaped: titles, names and URLs go in as given.
 */
#include "support/pages.h"

namespace boardbook::testing {
std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes;
}

std::string PageHead(std::string_view title) {
  const std::string titleText(title);
  // The joined strings are temporaries that CrLf sees only as views; they live until the full
  // return expression ends, by which time CrLf has copied them.
  return CrLf(
      {"<HTML>", "<HEAD>", "<TITLE>" + titleText + "</TITLE>", "</HEAD>",
       "<BODY>", R"(<BODY BACKGROUND="back.jpg" BGCOLOR="#000000")",
       R"( TEXT="#FFFFFF" LINK="#DDDD00" ALINK="#FFFF00" VLINK="#888800">)",
       "</BODY>", "<H2><B><U>" + titleText + "</H5></U></B>", "<MENU>"});
}

std::string PageFoot() { return CrLf({"</MENU>", "</HTML>"}); }

std::string HomepageBlock(std::string_view homepageUrl) {
  const std::string url(homepageUrl);
  return CrLf({"<BR>",
               "<A HREF=\"" + url + "\">Server Homepage " + url + "</A>",
               "<BR>"});
}

std::string BoardPage(std::string_view title, std::string_view lines) {
  return PageHead(title) + std::string(lines) + PageFoot();
}

std::string ListedBoardEntry(std::string_view path, std::string_view name,
                             std::string_view count) {
  return "<LI><A HREF=\"" + std::string(path) + "/list.htm\"><B><U>" +
         std::string(name) + "</B></U></A>(" + std::string(count) + ")";
}

std::string ListedSubBoardEntry(std::string_view path, std::string_view name,
                                std::string_view count) {
  return "<A HREF=\"" + std::string(path) + "/list.htm\">" + std::string(name) +
         "</A>(" + std::string(count) + ")  ";
}

std::string UnlistedBoardEntry(std::string_view name) {
  return "<LI><B><U>" + std::string(name) + "(0)</B></U>";
}

std::string UnlistedSubBoardEntry(std::string_view name) {
  return std::string(name) + "(0)  ";
}

std::string Padded(std::string_view text, std::size_t width) {
  std::string padded(text);
  padded.resize(width, ' ');
  return padded;
}

std::string ListLine(std::string_view code, std::string_view cols9to14,
                     std::string_view cols25to37, std::string_view cols39to50,
                     std::string_view cols52to54, std::string_view linkText) {
  // The widths must add up to the columns: 7 + 1 puts the second field at 9, 6 + 10 more puts the
  // third at 25, and the link text starts at 79. Changing one width shifts all later fields.
  return Padded(code, 7) + "#" + Padded(cols9to14, 6) + std::string(10, '#') +
         Padded(cols25to37, 13) + "#" + Padded(cols39to50, 12) + "#" +
         Padded(cols52to54, 3) + std::string(24, '#') + std::string(linkText);
}

}  // namespace boardbook::testing
