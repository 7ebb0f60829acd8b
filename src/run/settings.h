// The mailbox's settings file init.bcm.
#pragma once

#include "text/env.h"
#include "text/text.h"
#include "text/warning.h"

namespace boardbook {

// What the run takes from init.bcm, all in capitals.
struct Settings {
  Text infoPath;    // INFOPATH, with "\" for every "/"
  Text boxAddress;  // BOXADDRESS
  Text boxHeader;   // BOXHEADER
};

// Reads init.bcm from the current directory. Every line is a key, a blank and
// a value; the keys INFOPATH, BOXADDRESS and BOXHEADER match in any letter
// case, the last line with a key wins, and every other line is ignored.
// Throws Failure when the file cannot be opened or read; nothing in its
// content is an error, but `warn`, when given, hears of a file without an
// INFOPATH line (the pages then go to the root directory) and of one with LF
// line ends. No file is open when it returns.
Settings ReadSettings(Env& env, const Warn& warn = {});

}  // namespace boardbook
