#include "run/settings.h"

#include <algorithm>
#include <memory>

#include "text/line_reader.h"

namespace boardbook {

Settings ReadSettings(Env& env) {
  Settings settings;
  {
    const std::unique_ptr<ReadableFile> file = env.OpenForReading("init.bcm");
    LineReader reader(*file);
    Text key;
    Text value;
    while (!reader.AtEnd()) {
      reader.ReadLine(key);
      WordSplit(key, value, ' ');
      const Text upperKey = AsciiUpper(key);
      if (upperKey == "INFOPATH") settings.infoPath = AsciiUpper(value);
      if (upperKey == "BOXADDRESS") settings.boxAddress = AsciiUpper(value);
      if (upperKey == "BOXHEADER") settings.boxHeader = AsciiUpper(value);
    }
  }
  std::replace(settings.infoPath.begin(), settings.infoPath.end(), '/', '\\');
  return settings;
}

}  // namespace boardbook
