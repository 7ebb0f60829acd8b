// The bytes of the converter's pages, built piece by piece from their
// layout, and list lines to build them from: the expected results of tests
// and fuzz targets.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace boardbook::testing {

// The bytes of `lines`, each ended by CR LF.
std::string CrLf(std::initializer_list<std::string_view> lines);

// The frame of every page: the head with `title`, the foot.
std::string PageHead(std::string_view title);
std::string PageFoot();

// The "<BR>", home page link, "<BR>" lines at the top of the index page.
std::string HomepageBlock(std::string_view homepageUrl);

// A whole board page: head with `title`, `lines`, foot.
std::string BoardPage(std::string_view title, std::string_view lines);

// Entries of the index page, without their line ends: a board or sub-board
// with a page and `count` messages, and one without a page.
std::string ListedBoardEntry(std::string_view path, std::string_view name,
                             std::string_view count = "1");
std::string ListedSubBoardEntry(std::string_view path, std::string_view name,
                                std::string_view count = "1");
std::string UnlistedBoardEntry(std::string_view name);
std::string UnlistedSubBoardEntry(std::string_view name);

// `text` with blanks to `width`, or cut to it.
std::string Padded(std::string_view text, std::size_t width);

// A list line with its fields at their columns, each padded with blanks to
// its width (cut when longer); the columns that are not read hold "#".
std::string ListLine(std::string_view code, std::string_view cols9to14,
                     std::string_view cols25to37, std::string_view cols39to50,
                     std::string_view cols52to54, std::string_view linkText);

}  // namespace boardbook::testing
