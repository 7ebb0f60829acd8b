/*
 * Turns one line of the board index into a progress line, a run of the board step and an index
 * entry. The level taken from the first character steers the rest: level 0 skips all three. Names
 * and the previous outcome live in the entry, so lines must come in order with the same object.
 */
#include "index/index_walk.h"

#include "index/progress_line.h"
#include "page/page_markup.h"

namespace boardbook {
namespace {

constexpr int kBoard = 1;
constexpr int kSubBoard = 2;

}  // namespace

void HandleIndexLine(const Text& line, BoardEntry& entry,
                     const BoardStepFunction& boardStep, Console& console,
                     TextWriter& indexStream, const PageEncoding& encoding) {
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
  // The parent name outlives its line, so after a board TMP its sub-boards are left out too, until
  // the next board line. The upper-casing above makes "tmp" match.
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
    WriteEntryBreak(indexStream);
  }
  if (entry.entryLevel == kBoard || entry.entryLevel == kSubBoard) {
    WriteIndexEntry(
        indexStream, encoding,
        {entry.entryLevel,
         entry.entryLevel == kBoard ? entry.parentName : entry.childName,
         entry.listedLevel > 0, entry.pageLink, entry.countText});
  }
  // A comment or a board without a page stores 0 here, so the line after it gets no break: board,
  // comment, sub-board yields none.
  entry.previousListed = entry.listedLevel;
}

}  // namespace boardbook
