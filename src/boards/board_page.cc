#include "boards/board_page.h"

#include <cstdint>
#include <memory>
#include <string>

#include "boards/page_line.h"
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

// The link of the board's page from the index page, which lies in
// `infoPath`: the board path, "/" and the page's file name, with every name
// that was looked up on disk spelled as it is there, so that a web server
// that matches names exactly finds the page.
Text PageLink(Env& env, std::string_view infoPath, std::string_view boardPath) {
  const std::size_t boardStart = infoPath.size() + 1;  // after infoPath "\"
  Text link =
      env.SpellingOnHost(BoardFilePath(infoPath, boardPath, kBoardPageName),
                         boardStart)
          .substr(boardStart);
  link[link.find_last_of("\\/")] = '/';  // before the file name
  return link;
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

// Notes the board's page for deletion; a failure on the way is of no
// concern, the page is gone or was never there, or may not be deleted.
void DropPage(PageStore& pages, std::string_view pagePath) {
  try {
    pages.Delete(pagePath);
  } catch (const Failure&) {
  }
}

}  // namespace

std::optional<Failure> BoardStep(Env& env, PageStore& pages,
                                 std::string_view infoPath,
                                 std::string_view boxHeader,
                                 TextWriter& pageStream,
                                 const PageEncoding& encoding, Text& pageTitle,
                                 BoardEntry& entry, const Warn& warn) {
  Text pagePath;
  std::unique_ptr<ReadableFile> messageList;
  PageVersion page;
  bool committing = false;
  try {
    pagePath = BoardFilePath(infoPath, entry.boardPath, kBoardPageName);
    messageList = env.OpenForReading(
        BoardFilePath(infoPath, entry.boardPath, "list.bcm"));
    if (messageList->Length() == 0) {
      messageList.reset();
      DropPage(pages, pagePath);
      return std::nullopt;
    }
    page = pages.Begin(pagePath);
    pageStream.Open(page.OpenStream(StreamStart::kBeginning));
    pageTitle =
        JoinTexts({boxHeader, " - List Board ", entry.boardPath}, "page title");
    PageHead(pageStream, encoding, pageTitle, entry.boardPath.size());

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
    }
    PageFoot(pageStream);
    pageStream.Close();
    messageList.reset();
    committing = true;
    page.Commit();
    committing = false;

    entry.pageLink = PageLink(env, infoPath, entry.boardPath);
    entry.listedLevel = entry.entryLevel;
    entry.countText = BareNumberText(messageCount);
    return std::nullopt;
  } catch (const Failure& failure) {
    entry.boardStatus = "   error" + NumberText(failure.code());
    // A new version that failed on the way to the disk costs the board its
    // new page, not its old one; a failure of the board's input drops it.
    const bool versionFailed = committing || page.WriteFailed();
    pageStream.Abandon();
    page.Discard();
    messageList.reset();
    if (!versionFailed && !pagePath.empty()) DropPage(pages, pagePath);
    return failure;
  }
}

}  // namespace boardbook
