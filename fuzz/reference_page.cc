#include "reference_page.h"

#include <cstddef>

#include "reference_decoder.h"
#include "reference_reader.h"

namespace boardbook::fuzz {
namespace {

// The characters of `line` at positions `first` to `last` (from 1), as many
// of them as the line has.
std::string Columns(const std::string& line, std::size_t first,
                    std::size_t last) {
  if (line.size() < first) return "";
  return line.substr(first - 1, last - first + 1);
}

std::string Escaped(const std::string& text) {
  std::string result;
  for (const char byte : text) {
    switch (byte) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      default:
        result += byte;
    }
  }
  return result;
}

}  // namespace

std::optional<std::string> MessageLineFor(std::uint64_t number,
                                          const std::string& line) {
  const std::string code = line.substr(0, 7);
  const std::optional<ReferenceDecoding> decoded = DecodeByRules(code);
  if (!decoded) return std::nullopt;
  return " " + std::to_string(number) + ") " + Escaped(Columns(line, 9, 14)) +
         " " + decoded->dateText + " " + decoded->timeText + " <A HREF=\"" +
         Escaped(code) + "\">" + Escaped(Columns(line, 79, 116)) + "</A> " +
         Escaped(Columns(line, 25, 37)) + "  " +
         Escaped(Columns(line, 39, 50)) + "  " +
         Escaped(Columns(line, 52, 54)) + "<BR>\r\n";
}

std::optional<std::string> MessageLinesFor(std::string_view listBcm) {
  if (listBcm.empty()) return std::nullopt;
  const ReferenceLines read = ReadLinesByConvention(listBcm);
  if (read.lineTooLong) return std::nullopt;
  std::string page;
  std::uint64_t number = 0;
  for (const std::string& line : read.lines) {
    const std::optional<std::string> pageLine = MessageLineFor(++number, line);
    if (!pageLine) return std::nullopt;
    page += *pageLine;
  }
  return page;
}

}  // namespace boardbook::fuzz
