/*
 * Shows one console line in two halves around the board step, so the two calls must come in pairs
 * with no other output between them.
 */
#include "index/progress_line.h"

#include "text/text.h"

namespace boardbook {

void BeginProgressLine(Console& console, int level,
                       std::string_view boardPath) {
  console.Write(NumberText(level) + std::string(12, ' '));
  console.Write(boardPath);
  console.Flush();  // shown while the board step works
}

void EndProgressLine(Console& console, std::string_view boardStatus) {
  console.Write(boardStatus);
  console.EndLine();
}

}  // namespace boardbook
