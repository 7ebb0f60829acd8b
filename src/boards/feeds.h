// The Atom feeds of a run, each a page version beside the page it follows:
// a board's list.atom beside its list.htm, of the board's newest messages,
// and the mailbox's bulletin.atom beside the index page, of the newest
// messages of all the boards that got a page. Nothing in a feed depends on
// the time of the run, so a feed whose messages did not change is written
// with the same bytes, and the page store leaves it untouched.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boards/newest_messages.h"
#include "page/feed_encoding.h"
#include "calendar/time_zone.h"
#include "publish/page_store.h"
#include "text/env.h"
#include "text/text.h"
#include "text/text_writer.h"

namespace boardbook {

// What every feed of a run shares.
struct FeedSettings {
  std::size_t entryCount;  // the newest messages of each feed, at least 1
  std::string baseUrl;     // serves the INFOPATH directory; ends with "/"
  std::shared_ptr<const TimeZone> timeZone;  // of the message codes' times
  FeedEncoding encoding;                     // of the mailbox's texts
  std::string authorName;  // the mailbox, as the index page names it
};

// A feed and its page as links from the INFOPATH directory, which the base
// URL serves, with each name spelled as on disk and "\" between a board and
// its sub-board: "All\Packet/list.atom", "bulletin.atom".
struct FeedLinks {
  std::string_view page;
  std::string_view feed;
};

class Feeds {
 public:
  explicit Feeds(FeedSettings settings);

  // Empties the choice of a board's messages and gives it, to be offered
  // every line of the board's list (NewestMessages::OfferLine).
  NewestMessages& BeginBoard();

  // Takes the board's choice and writes it as a new version of the board's
  // feed `feedPath`, begun in `pages` and written on `stream`: titled
  // `title` like its page, its entries' ids below `boardPath` as the board
  // index names it, its links after `links`. Gives the version complete
  // and not committed. Throws Failure when the version cannot be begun or
  // written; it is discarded then. Requires `stream` closed, and leaves it
  // so.
  PageVersion WriteBoardFeed(PageStore& pages, TextWriter& stream,
                             std::string_view feedPath, std::string_view title,
                             std::string_view boardPath,
                             const FeedLinks& links);

  // The messages of the board's feed that WriteBoardFeed wrote last join
  // the mailbox's choice, for the board `boardPath` whose page lies at
  // `pageLink` (see FeedLinks).
  void AddBoardToMailboxFeed(std::string_view boardPath,
                             std::string_view pageLink);

  // Writes the newest messages of the boards added as a new version of the
  // mailbox's feed `feedPath`, as WriteBoardFeed does, each entry naming
  // its board.
  PageVersion WriteMailboxFeed(PageStore& pages, TextWriter& stream,
                               std::string_view feedPath,
                               std::string_view title, const FeedLinks& links);

 private:
  FeedSettings settings_;
  NewestMessages boardChoice_;
  std::vector<FeedMessage> boardNewest_;  // as the last board's feed has them
  NewestMessages mailboxChoice_;
};

// The file at `path`, a DOS path below the INFOPATH directory `infoPath`
// (`infoPath`, "\" and the rest), as a link from that directory: the rest,
// spelled as on disk (Env::SpellingOnHost).
Text SpelledInInfoPath(Env& env, std::string_view infoPath,
                       std::string_view path);

}  // namespace boardbook
