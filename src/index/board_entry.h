// The state of the board index line being handled, shared by the index walk
// and the board step.
#pragma once

#include "text/text.h"

namespace boardbook {

struct BoardEntry {
  int entryLevel = 0;      // 0 comment or left out, 1 board, 2 sub-board
  Text parentName;         // the most recent board line's name
  Text childName;          // the current sub-board's name; empty on boards
  Text boardPath;          // parentName, or parentName "\" childName
  int listedLevel = 0;     // entryLevel once the board step wrote a page
  int previousListed = 0;  // listedLevel of the previous index line
  Text countText;          // message count of the page written last
  Text pageLink;           // its link from the index page: boardPath, "/"
                           // and the page's name, each name as on disk
  Text boardStatus;        // the board step's failure text, or empty
};

}  // namespace boardbook
