// What a page says around the texts of the mailbox: the frame that every
// page shares, the entries of the index page, its homepage block and the
// names of the pages. Every text of the mailbox or of the operator is
// written through the page's PageEncoding; the page line of a message is in
// message_line.h.
#pragma once

#include <cstddef>
#include <string_view>

#include "page/page_encoding.h"
#include "text/text_writer.h"

namespace boardbook {

// The name of a board's page in the board's directory, and of the index
// page in the INFOPATH directory.
inline constexpr std::string_view kBoardPageName = "list.htm";
inline constexpr std::string_view kIndexPageName = "bulletin.htm";

// Writes the page head with `pageTitle` in the title and the heading: the
// operator's text unchanged but for `encoding`, and its last `nameLength`
// bytes (at most its length), a name of the mailbox such as a board path, as
// a name; and when `feedLink` is not empty, a link to the page's Atom feed
// at `feedLink`, relative to the page, for browsers and feed readers to
// find. Requires an open stream; leaves it at the start of a line.
void PageHead(TextWriter& pageStream, const PageEncoding& encoding,
              std::string_view pageTitle, std::size_t nameLength = 0,
              std::string_view feedLink = {});

// Writes the page foot. Requires an open stream.
void PageFoot(TextWriter& pageStream);

// Writes the index page's block with the link to the server's home page
// `homepageUrl`, between the page head and the entries.
void WriteHomepageBlock(TextWriter& index, const PageEncoding& encoding,
                        std::string_view homepageUrl);

// An entry of the index page: a board (level 1) or a sub-board (level 2),
// with `name` as the index spells it. A listed entry links its page at
// `pageLink` (names joined by "\" or "/") and shows `countText`; an entry
// without a page shows "(0)".
struct IndexEntry {
  int level;
  std::string_view name;
  bool listed;
  std::string_view pageLink;
  std::string_view countText;
};

// Writes "<BR>", with the line left open for the entry that follows: it
// parts a run of sub-board entries from the board entries around it.
void WriteEntryBreak(TextWriter& index);

// Writes `entry` as one line. Requires level 1 or 2.
void WriteIndexEntry(TextWriter& index, const PageEncoding& encoding,
                     const IndexEntry& entry);

}  // namespace boardbook
