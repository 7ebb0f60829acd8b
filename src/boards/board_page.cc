#include "boards/board_page.h"

#include <memory>

#include "boards/html_escape.h"
#include "boards/message_code.h"
#include "index/page_frame.h"
#include "text/failure.h"
#include "text/line_reader.h"

namespace boardbook {
namespace {

// The columns of a list line, from position 1.
struct Column {
  std::int64_t position;
  std::int64_t length;
};
constexpr Column kMessageCode{1, 7};
constexpr Column kCols9to14{9, 6};
constexpr Column kCols25to37{25, 13};
constexpr Column kCols39to50{39, 12};
constexpr Column kCols52to54{52, 3};
constexpr Column kLinkText{79, 38};

std::string_view Field(std::string_view line, Column column) {
  return MiddlePart(line, column.position, column.length);
}

Text BoardFilePath(const RunState& run, std::string_view fileName) {
  return JoinTexts({run.settings.infoPath, "\\", run.boardEntry.boardPath,
                    "\\", fileName},
                   "board file path");
}

// Releases whatever the step holds and deletes the board's page; a failure
// on the way is of no concern, the page is gone or was never there.
void DropPage(RunState& run, std::unique_ptr<ReadableFile>& messageList) {
  messageList.reset();
  run.pageStream.Abandon();
  try {
    run.env.Delete(BoardFilePath(run, "list.htm"));
  } catch (const Failure&) {
  }
}

}  // namespace

void WriteMessageLine(TextWriter& page, std::int64_t messageNumber,
                      std::string_view line) {
  const std::string_view code = Field(line, kMessageCode);
  const DecodedMessageCode decoded = DecodeMessageCode(code);

  page.WriteNumberText(messageNumber);
  page.Write(") ");
  WriteHtmlEscaped(page, Field(line, kCols9to14));
  page.Write(" ");
  page.Write(decoded.dateText());
  page.Write(" ");
  page.Write(decoded.timeText());
  page.Write(" <A HREF=\"");
  WriteHtmlEscaped(page, code);
  page.Write("\">");
  WriteHtmlEscaped(page, Field(line, kLinkText));
  page.Write("</A> ");
  WriteHtmlEscaped(page, Field(line, kCols25to37));
  page.Write("  ");
  WriteHtmlEscaped(page, Field(line, kCols39to50));
  page.Write("  ");
  WriteHtmlEscaped(page, Field(line, kCols52to54));
  page.WriteLine("<BR>");
}

void BoardStep(RunState& run) {
  BoardEntry& entry = run.boardEntry;
  std::unique_ptr<ReadableFile> messageList;
  try {
    messageList = run.env.OpenForReading(BoardFilePath(run, "list.bcm"));
    if (messageList->Length() == 0) {
      DropPage(run, messageList);
      return;
    }
    run.pageStream.Open(BoardFilePath(run, "list.htm"), WriteMode::kCreate);
    run.pageTitle = JoinTexts(
        {run.settings.boxHeader, " - List Board ", entry.boardPath},
        "page title");
    PageHead(run.pageStream, run.pageTitle);

    std::int64_t messageCount = 0;
    LineReader reader(*messageList);
    Text line;
    while (!reader.AtEnd()) {
      ++messageCount;
      reader.ReadLine(line);
      WriteMessageLine(run.pageStream, messageCount, line);
    }
    PageFoot(run.pageStream);
    run.pageStream.Close();
    messageList.reset();

    entry.listedLevel = entry.entryLevel;
    entry.countText = BareNumberText(messageCount);
  } catch (const Failure& failure) {
    entry.boardStatus = "   error" + NumberText(failure.code());
    DropPage(run, messageList);
  }
}

}  // namespace boardbook
