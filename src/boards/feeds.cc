#include "boards/feeds.h"

#include <optional>
#include <utility>

#include "page/feed_markup.h"

namespace boardbook {
namespace {

// The directory of a page at `pageLink`: all before its file name.
std::string_view DirectoryOf(std::string_view pageLink) {
  const std::size_t slash = pageLink.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : pageLink.substr(0, slash);
}

// The board of a board's feed: its directory as the board index names it,
// for the ids, and as on disk, for the links.
struct OwnBoard {
  std::string_view idDirectory;
  std::string_view linkDirectory;
};

// Writes the feed of `newestFirst` on `stream` as a new version of
// `feedPath` begun in `pages`: a board's feed when `ownBoard` is given, else
// the mailbox's, whose messages name their boards.
PageVersion WriteFeed(PageStore& pages, TextWriter& stream,
                      const FeedSettings& settings, std::string_view feedPath,
                      std::string_view title, std::string_view idPath,
                      const FeedLinks& links,
                      const std::vector<FeedMessage>& newestFirst,
                      const OwnBoard* ownBoard) {
  PageVersion version = pages.Begin(feedPath);
  // Each entry's time, and the feed's own, which is its latest entry's and
  // not always its first: a wall clock time that the clocks skipped counts
  // as late as the skip, later than a time just after it.
  struct Rfc3339 {
    char text[kRfc3339Room];
    std::size_t length;
    std::string_view view() const { return {text, length}; }
  };
  std::vector<Rfc3339> updated(newestFirst.size());
  std::optional<ZonedTime> latest;
  std::size_t latestEntry = 0;
  for (std::size_t i = 0; i < newestFirst.size(); ++i) {
    const ZonedTime time =
        ResolveLocalTime(*settings.timeZone, newestFirst[i].time);
    if (!latest || time.utcSeconds > latest->utcSeconds) {
      latest = time;
      latestEntry = i;
    }
    updated[i].length = static_cast<std::size_t>(
        PutRfc3339(time, updated[i].text) - updated[i].text);
  }
  const std::string_view feedUpdated =
      latest ? updated[latestEntry].view() : kEmptyFeedUpdated;
  try {
    stream.Open(version.OpenStream(StreamStart::kBeginning));
    WriteFeedHead(stream, settings.encoding, settings.baseUrl,
                  {title, settings.authorName, feedUpdated, idPath, links.page,
                   links.feed});
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
      const FeedMessage& message = newestFirst[i];
      WriteFeedEntry(
          stream, settings.encoding, settings.baseUrl,
          ownBoard ? FeedEntry{message.line(),
                               updated[i].view(),
                               ownBoard->idDirectory,
                               ownBoard->linkDirectory,
                               {}}
                   : FeedEntry{message.line(), updated[i].view(), message.board,
                               message.linkDirectory, message.board});
    }
    WriteFeedFoot(stream);
    stream.Close();
  } catch (...) {
    stream.Abandon();
    throw;
  }
  return version;
}

}  // namespace

Feeds::Feeds(FeedSettings settings)
    : settings_(std::move(settings)),
      boardChoice_(settings_.entryCount),
      mailboxChoice_(settings_.entryCount) {}

NewestMessages& Feeds::BeginBoard() {
  boardChoice_.StartOver();
  boardNewest_.clear();
  return boardChoice_;
}

PageVersion Feeds::WriteBoardFeed(PageStore& pages, TextWriter& stream,
                                  std::string_view feedPath,
                                  std::string_view title,
                                  std::string_view boardPath,
                                  const FeedLinks& links) {
  boardNewest_ = boardChoice_.TakeNewest();
  const std::string idPath =
      std::string(boardPath) + "/" + std::string(kBoardFeedName);
  const OwnBoard board{boardPath, DirectoryOf(links.page)};
  return WriteFeed(pages, stream, settings_, feedPath, title, idPath, links,
                   boardNewest_, &board);
}

void Feeds::AddBoardToMailboxFeed(std::string_view boardPath,
                                  std::string_view pageLink) {
  mailboxChoice_.OfferBoardsNewest(std::move(boardNewest_), boardPath,
                                   DirectoryOf(pageLink));
  boardNewest_.clear();
}

PageVersion Feeds::WriteMailboxFeed(PageStore& pages, TextWriter& stream,
                                    std::string_view feedPath,
                                    std::string_view title,
                                    const FeedLinks& links) {
  return WriteFeed(pages, stream, settings_, feedPath, title, kIndexFeedName,
                   links, mailboxChoice_.TakeNewest(), nullptr);
}

Text SpelledInInfoPath(Env& env, std::string_view infoPath,
                       std::string_view path) {
  const std::size_t restStart = infoPath.size() + 1;  // after infoPath "\"
  return env.SpellingOnHost(path, restStart).substr(restStart);
}

}  // namespace boardbook
