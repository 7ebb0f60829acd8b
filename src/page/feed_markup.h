// What a feed says: an Atom feed (RFC 4287) of a board's newest messages,
// beside the board's page, or of the whole mailbox's, beside the index
// page. Every text of the mailbox or of the operator is written through the
// feed's FeedEncoding; every link and id is an absolute URL below the
// operator's base URL, the directory that serves the INFOPATH directory.
#pragma once

#include <string_view>

#include "page/feed_encoding.h"
#include "text/text_writer.h"

namespace boardbook {

// The name of a board's feed in the board's directory, and of the
// mailbox's feed in the INFOPATH directory.
inline constexpr std::string_view kBoardFeedName = "list.atom";
inline constexpr std::string_view kIndexFeedName = "bulletin.atom";

// The updated time of a feed without entries, which names no time of a
// run, so that the feed stays as it is while its list does.
inline constexpr std::string_view kEmptyFeedUpdated = "1970-01-01T00:00:00Z";

// The head of a feed. Paths are relative to the base URL, with "\" or "/"
// between their names, and become URLs by FeedUrl.
struct FeedHead {
  std::string_view title;       // the title of its page
  std::string_view authorName;  // the mailbox, as the index page names it
  std::string_view updated;     // RFC 3339: its latest entry's
  std::string_view idPath;      // of the feed as the board index names it
  std::string_view pagePath;    // of its page, as on disk
  std::string_view feedPath;    // of the feed itself, as on disk
};

// Writes the XML declaration, the feed element's start and the feed's
// title, author, id, updated time and links to its page (rel="alternate")
// and to itself (rel="self"). Requires an open stream.
void WriteFeedHead(TextWriter& feed, const FeedEncoding& encoding,
                   std::string_view baseUrl, const FeedHead& head);

// One message of a feed.
struct FeedEntry {
  std::string_view line;  // its line of the board's list
  std::string_view updated;  // RFC 3339, of its message code
  // The directory of its board, relative to the base URL: as the board
  // index names it, for the entry's id, and as on disk, for its link.
  std::string_view idDirectory;
  std::string_view linkDirectory;
  // The board as the index page names it, in the mailbox's feed, where the
  // entry names its board; empty in the board's own feed.
  std::string_view board;
};

// Writes `entry`: its title the line's link text (after the board and ": "
// in the mailbox's feed, which names the board as a category too), its
// link the message file, its id the message code in the board's directory
// as the board index names it (the same on every run while the base URL
// stays), its updated time, and its content, of type text, the line's
// columns 9-14, 25-37, 39-50 and 52-54 as the page shows them, joined by
// two blanks. Requires a line of at least six characters.
void WriteFeedEntry(TextWriter& feed, const FeedEncoding& encoding,
                    std::string_view baseUrl, const FeedEntry& entry);

// Ends the feed element.
void WriteFeedFoot(TextWriter& feed);

}  // namespace boardbook
