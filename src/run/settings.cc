/*
 * Reads init.bcm line by line into three capitalised texts, each overwritten when its key comes
 * again; a key that never comes leaves its text empty.
 */
#include "run/settings.h"

#include <algorithm>
#include <memory>

#include "run/run_file.h"
#include "text/line_reader.h"

namespace boardbook {

Settings ReadSettings(Env& env, const Warn& warn) {
  Settings settings;
  {
    const std::unique_ptr<ReadableFile> file = OpenRunFile(env, "init.bcm");
    LineReader reader(*file, warn);
    Text key;
    Text value;
    bool infoPathSet = false;
    while (!reader.AtEnd()) {
      reader.ReadLine(key);
      WordSplit(key, value, ' ');
      const Text upperKey = AsciiUpper(key);
      if (upperKey == "INFOPATH") {
        settings.infoPath = AsciiUpper(value);
        // Set by the line, not its value: an INFOPATH without a value gives no warning.
        infoPathSet = true;
      }
      if (upperKey == "BOXADDRESS") settings.boxAddress = AsciiUpper(value);
      if (upperKey == "BOXHEADER") settings.boxHeader = AsciiUpper(value);
    }
    if (!infoPathSet && warn) {
      warn(file->name() +
           " has no INFOPATH line: the pages go to the root directory /");
    }
  }
  // Done once, on the value that won: "c:/box/info" ends as "C:\BOX\INFO".
  std::replace(settings.infoPath.begin(), settings.infoPath.end(), '/', '\\');
  return settings;
}

}  // namespace boardbook
