// The board step: one board's message list list.bcm turned into its page
// list.htm, both in the board's directory below the INFOPATH directory.
#pragma once

#include <optional>
#include <string_view>

#include "boards/feeds.h"
#include "index/board_entry.h"
#include "page/page_encoding.h"
#include "publish/page_store.h"
#include "text/env.h"
#include "text/failure.h"
#include "text/text.h"
#include "text/text_writer.h"
#include "text/warning.h"

namespace boardbook {

// Converts the list of the board `entry.boardPath`, whose directory lies
// below `infoPath`, read through `env`, into a new version of its page begun
// in `pages` and written on `pageStream`, with the title `boxHeader` +
// " - List Board " + the board path, which is left in `pageTitle`, and every
// text of the page written through `encoding`. On success the version is
// complete and committed to the run's batch, `listedLevel` is the entry
// level, `countText` the number of messages and `pageLink` the page's link
// from the index page. An empty list (0 bytes) or a failure of the input
// (the list, a line of it, the board's path) notes the page for deletion
// (unless the running user may not write it); a failure to write or commit
// the new version keeps the page as it is. Either way `listedLevel` stays 0;
// a failure also sets `boardStatus` to "   error" and the failure number,
// and is returned for the operator's report. Never throws a Failure; the
// list is closed and the stream and the version let go when it returns.
// `warn`, when given, hears of a list with LF line ends.
//
// With `feeds`, the page's head links the board's feed list.atom beside it,
// and the feed of the list's newest messages is a second version, written
// after the page and committed right after it. It goes with the page: it is
// noted for deletion with it, and a failure to write either keeps both as
// they are. Only when the feed's version cannot be completed after the
// page's is in the batch does the page take its place without it: the board
// is listed then and shows the failure all the same. The messages of the
// board's feed join the mailbox's (Feeds::AddBoardToMailboxFeed) when the
// page's version is committed, and `warn` hears how many messages, if any,
// were left out as undated (UndatedWarning).
//
// Requires entryLevel 1 or 2, an empty boardStatus and `pageStream` closed.
std::optional<Failure> BoardStep(Env& env, PageStore& pages,
                                 std::string_view infoPath,
                                 std::string_view boxHeader,
                                 TextWriter& pageStream,
                                 const PageEncoding& encoding, Text& pageTitle,
                                 BoardEntry& entry, const Warn& warn = {},
                                 Feeds* feeds = nullptr);

}  // namespace boardbook
