#include "boards/board_page.h"

#include <cstdint>
#include <memory>
#include <string>

#include "boards/page_line.h"
#include "page/feed_markup.h"
#include "page/page_markup.h"
#include "text/failure.h"
#include "text/line_reader.h"

namespace boardbook {
namespace {

Text BoardFilePath(std::string_view infoPath, std::string_view boardPath,
                   std::string_view fileName) {
  return JoinTexts({infoPath, "\\", boardPath, "\\", fileName},
                   "board file path");
}

// The link of the board's file at `boardFilePath` (its page or its feed)
// from the index page, which lies in `infoPath`: the board path, "/" and
// the file name, with every name that was looked up on disk spelled as it
// is there, so that a web server that matches names exactly finds the file.
Text LinkFromIndex(Env& env, std::string_view infoPath,
                   std::string_view boardFilePath) {
  Text link = SpelledInInfoPath(env, infoPath, boardFilePath);
  link[link.find_last_of("\\/")] = '/';  // before the file name
  return link;
}

// The file name at the end of a link.
std::string_view FileNameOf(std::string_view link) {
  return link.substr(link.find_last_of('/') + 1);
}

// A failure of the page line of a list line: when the line itself is bad,
// the report names the list and the line.
Failure LineFailure(const Failure& failure, const ReadableFile& messageList,
                    std::uint64_t lineNumber) {
  if (failure.number() != FailureNumber::kInvalidArgument) return failure;
  return Failure(failure.number(), messageList.name() + " line " +
                                       std::to_string(lineNumber) + ": " +
                                       failure.what());
}

// Notes the board's page, and its feed when `feedPath` is not empty, for
// deletion; a failure on the way is of no concern, the file is gone or was
// never there, or may not be deleted.
void DropPage(PageStore& pages, std::string_view pagePath,
              std::string_view feedPath) {
  for (const std::string_view path : {pagePath, feedPath}) {
    if (path.empty()) continue;
    try {
      pages.Delete(path);
    } catch (const Failure&) {
    }
  }
}

}  // namespace

std::optional<Failure> BoardStep(Env& env, PageStore& pages,
                                 std::string_view infoPath,
                                 std::string_view boxHeader,
                                 TextWriter& pageStream,
                                 const PageEncoding& encoding, Text& pageTitle,
                                 BoardEntry& entry, const Warn& warn,
                                 Feeds* feeds) {
  Text pagePath;
  Text feedPath;
  std::unique_ptr<ReadableFile> messageList;
  PageVersion page;
  PageVersion feed;
  bool committing = false;
  bool writingFeed = false;
  try {
    pagePath = BoardFilePath(infoPath, entry.boardPath, kBoardPageName);
    if (feeds) {
      feedPath = BoardFilePath(infoPath, entry.boardPath, kBoardFeedName);
    }
    messageList = env.OpenForReading(
        BoardFilePath(infoPath, entry.boardPath, "list.bcm"));
    if (messageList->Length() == 0) {
      messageList.reset();
      DropPage(pages, pagePath, feedPath);
      return std::nullopt;
    }
    const Text feedLink = feeds ? LinkFromIndex(env, infoPath, feedPath) : Text();
    page = pages.Begin(pagePath);
    pageStream.Open(page.OpenStream(StreamStart::kBeginning));
    pageTitle =
        JoinTexts({boxHeader, " - List Board ", entry.boardPath}, "page title");
    PageHead(pageStream, encoding, pageTitle, entry.boardPath.size(),
             feeds ? FileNameOf(feedLink) : std::string_view());
    NewestMessages* const newest = feeds ? &feeds->BeginBoard() : nullptr;

    std::int64_t messageCount = 0;
    LineReader reader(*messageList, warn);
    while (!reader.AtEnd()) {
      ++messageCount;
      const std::string_view line = reader.NextLine();
      try {
        WriteMessageLine(pageStream, encoding, messageCount, line);
      } catch (const Failure& failure) {
        throw LineFailure(failure, *messageList, reader.LineNumber());
      }
      if (newest) newest->OfferLine(line);
    }
    PageFoot(pageStream);
    pageStream.Close();
    messageList.reset();
    Text pageLink = LinkFromIndex(env, infoPath, pagePath);
    if (feeds) {
      writingFeed = true;
      feed = feeds->WriteBoardFeed(pages, pageStream, feedPath, pageTitle,
                                   entry.boardPath, {pageLink, feedLink});
      writingFeed = false;
    }
    committing = true;
    page.Commit();
    committing = false;
    // The page is in the batch now, and takes its place whatever becomes of
    // its feed: a feed that cannot follow it keeps its old version, and
    // the board shows the failure.
    std::optional<Failure> feedFailure;
    if (feed.IsBegun()) {
      try {
        feed.Commit();
      } catch (const Failure& failure) {
        feedFailure = failure;
      }
    }

    entry.pageLink = std::move(pageLink);
    entry.listedLevel = entry.entryLevel;
    entry.countText = BareNumberText(messageCount);
    if (feeds) {
      feeds->AddBoardToMailboxFeed(entry.boardPath, entry.pageLink);
      if (newest->undated() > 0 && warn) {
        warn(UndatedWarning(entry.boardPath, newest->undated()));
      }
    }
    if (feedFailure) {
      entry.boardStatus = "   error" + NumberText(feedFailure->code());
    }
    return feedFailure;
  } catch (const Failure& failure) {
    entry.boardStatus = "   error" + NumberText(failure.code());
    // A new version that failed on the way to the disk costs the board its
    // new page and feed, not its old ones; a failure of the board's input
    // drops them.
    const bool versionFailed = committing || writingFeed || page.WriteFailed();
    pageStream.Abandon();
    page.Discard();
    feed.Discard();
    messageList.reset();
    if (!versionFailed && !pagePath.empty()) {
      DropPage(pages, pagePath, feedPath);
    }
    return failure;
  }
}

}  // namespace boardbook
