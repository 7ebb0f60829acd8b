#include "reference_page.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reference_decoder.h"
#include "reference_reader.h"

namespace boardbook::fuzz {
namespace {

// The characters of `line` at positions `first` to `last` (from 1), as many
// of them as the line has.
std::string Columns(const std::string& line, std::size_t first,
                    std::size_t last) {
  // A line that stops before the field gives an empty one; a 30-byte line asked for columns 25 to
  // 37 gives its last six bytes.
  if (line.size() < first) return "";
  return line.substr(first - 1, last - first + 1);
}

// How a byte above 127 of a field is written: as the decimal reference of
// its character in `codePage`, or of U+FFFD where it has none or a control
// character.
std::string HighByte(unsigned char byte, const CodePage& codePage) {
  std::uint32_t character = codePage[byte - 128];
  if (character < 32 || (character >= 127 && character < 160) ||
      (character >= 0xD800 && character < 0xE000) || character >= 0xFFFE) {
    character = 0xFFFD;
  }
  return "&#" + std::to_string(character) + ";";
}

// A message code as a link target, with or without a code page: every byte
// that changes how a URL is read or is no plain ASCII percent-encoded, "&"
// as "&amp;", and "./" before a code that begins with "/".
std::string LinkTarget(const std::string& code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kReadAsUrl = "%#?:\\\"<>";
  std::string result = code.starts_with('/') ? "./" : "";
  for (const char byte : code) {
    const auto value = static_cast<unsigned char>(byte);
    if (value <= 32 || value >= 127 ||
        kReadAsUrl.find(byte) != std::string_view::npos) {
      result += {'%', kHex[value / 16], kHex[value % 16]};
    } else if (byte == '&') {
      result += "&amp;";
    } else {
      result += byte;
    }
  }
  return result;
}

std::string Escaped(const std::string& text, const CodePage* codePage) {
  std::string result;
  for (const char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (codePage && code > 127) {
      result += HighByte(code, *codePage);
      continue;
    }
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
                                          const std::string& line,
                                          const CodePage* codePage) {
  const std::string code = line.substr(0, 7);
  const std::optional<ReferenceDecoding> decoded = DecodeByRules(code);
  if (!decoded) return std::nullopt;
  const auto field = [&](std::size_t first, std::size_t last) {
    return Escaped(Columns(line, first, last), codePage);
  };
  return " " + std::to_string(number) + ") " + field(9, 14) + " " +
         decoded->dateText + " " + decoded->timeText + " <A HREF=\"" +
         LinkTarget(code) + "\">" + field(79, 116) + "</A> " +
         field(25, 37) + "  " + field(39, 50) + "  " + field(52, 54) +
         "<BR>\r\n";
}

std::optional<std::string> MessageLinesFor(std::string_view listBcm) {
  if (listBcm.empty()) return std::nullopt;
  const ReferenceLines read = ReadLinesByConvention(listBcm);
  // Lines read before the overlong one are dropped as well.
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
