#include "index/index_walk.h"

#include "index/progress_line.h"

namespace boardbook {
namespace {

constexpr int kBoard = 1;
constexpr int kSubBoard = 2;

void WriteEntry(TextWriter& index, const BoardEntry& entry) {
  const bool listed = entry.listedLevel > 0;
  if (entry.entryLevel == kBoard && listed) {
    index.Write("<LI><A HREF=\"");
    index.Write(entry.pageLink);
    index.Write("\"><B><U>");
    index.Write(entry.parentName);
    index.Write("</B></U></A>(");
    index.Write(entry.countText);
    index.WriteLine(")");
  } else if (entry.entryLevel == kSubBoard && listed) {
    index.Write("<A HREF=\"");
    index.Write(entry.pageLink);
    index.Write("\">");
    index.Write(entry.childName);
    index.Write("</A>(");
    index.Write(entry.countText);
    index.WriteLine(")  ");
  } else if (entry.entryLevel == kBoard) {
    index.Write("<LI><B><U>");
    index.Write(entry.parentName);
    index.WriteLine("(0)</B></U>");
  } else if (entry.entryLevel == kSubBoard) {
    index.Write(entry.childName);
    index.WriteLine("(0)  ");
  }
}

}  // namespace

void HandleIndexLine(const Text& line, BoardEntry& entry,
                     const BoardStepFunction& boardStep, Console& console,
                     TextWriter& indexStream) {
  Text firstWord = AsciiUpper(line);
  Text secondWord;
  entry.boardStatus.clear();
  entry.entryLevel = 0;
  entry.listedLevel = 0;

  if (line.empty() || line.front() != ';') entry.entryLevel = kBoard;
  if (!line.empty() && line.front() == ' ') entry.entryLevel = kSubBoard;

  Text ignored;
  WordSplit(firstWord, secondWord, ' ');
  WordSplit(secondWord, ignored, ' ');

  if (entry.entryLevel == kBoard) {
    entry.parentName = std::move(firstWord);
    entry.childName.clear();
  } else if (entry.entryLevel == kSubBoard) {
    entry.childName = std::move(secondWord);
  }
  if (entry.parentName == "TMP" || entry.childName == "TMP") {
    entry.entryLevel = 0;
  }
  entry.boardPath =
      entry.childName.empty()
          ? entry.parentName
          : JoinTexts({entry.parentName, "\\", entry.childName}, "board path");

  if (entry.entryLevel == kBoard || entry.entryLevel == kSubBoard) {
    BeginProgressLine(console, entry.entryLevel, entry.boardPath);
    boardStep(entry);
    EndProgressLine(console, entry.boardStatus);
  }

  if ((entry.previousListed == kBoard && entry.entryLevel == kSubBoard) ||
      (entry.previousListed == kSubBoard && entry.entryLevel == kBoard)) {
    indexStream.Write("<BR>");
  }
  WriteEntry(indexStream, entry);
  entry.previousListed = entry.listedLevel;
}

}  // namespace boardbook
