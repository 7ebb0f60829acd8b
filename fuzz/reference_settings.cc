/*
 * Turns the lines from ReadLinesByConvention into settings, later lines overwriting earlier ones.
 */
#include "reference_settings.h"

#include "reference_reader.h"

namespace boardbook::fuzz {
namespace {

std::string Capitals(std::string_view text) {
  std::string result(text);
  for (char& byte : result) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
  }
  return result;
}

}  // namespace

ReferenceSettings ReadSettingsByRules(std::string_view initBcm) {
  const ReferenceLines read = ReadLinesByConvention(initBcm);
  ReferenceSettings settings;
  if (read.lineTooLong) {
    // Returning here leaves the fields empty even if lines before the long one set them.
    settings.lineTooLong = true;
    return settings;
  }
  for (const std::string& line : read.lines) {
    // Only the first blank separates, so further blanks stay in the value. Without one, the whole
    // line is the key and the value is empty, which clears an earlier setting.
    const std::size_t blank = line.find(' ');
    const std::string key = Capitals(line.substr(0, blank));
    const std::string value =
        blank == std::string::npos ? "" : Capitals(line.substr(blank + 1));
    if (key == "INFOPATH") settings.infoPath = value;
    if (key == "BOXADDRESS") settings.boxAddress = value;
    if (key == "BOXHEADER") settings.boxHeader = value;
  }
  for (char& byte : settings.infoPath) {
    if (byte == '/') byte = '\\';
  }
  return settings;
}

}  // namespace boardbook::fuzz
