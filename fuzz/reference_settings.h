// The settings file init.bcm read by its rules, from the reference lines:
// a key, one blank and a value; the keys INFOPATH, BOXADDRESS and BOXHEADER
// in any letter case; the last line with a key wins; values in capitals, and
// "/" turned into "\" in INFOPATH.
#pragma once

#include <string>
#include <string_view>

namespace boardbook::fuzz {

struct ReferenceSettings {
  bool lineTooLong = false;  // reading fails with number 5; no settings
  std::string infoPath;
  std::string boxAddress;
  std::string boxHeader;
};

ReferenceSettings ReadSettingsByRules(std::string_view initBcm);

}  // namespace boardbook::fuzz
