/*
 * Builds the text of an nginx table with one line per code page entry: the byte, the UTF-8 bytes
 * of the character ShownCharacter gives for it, and its code point as a comment. Nothing is
 * written to a file or stream; the caller gets the whole text.
 */
#include "page/charset_map.h"

#include <cstddef>
#include <cstdint>

#include "page/page_encoding.h"
#include "text/text.h"

namespace boardbook {
namespace {

// The upper-case hex digits of `value`'s lowest `digits` digits.
std::string Hex(std::uint32_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  // Fills from the right, four bits a turn: 0xE9 gives 9, then E. Places without a digit keep
  // their 0.
  for (int at = digits - 1; at >= 0; --at, value >>= 4) {
    text[static_cast<std::size_t>(at)] = kHexDigits[value & 15];
  }
  return text;
}

// The UTF-8 bytes of `character`, one of the Basic Multilingual Plane, as
// hex digits.
std::string Utf8Hex(char32_t character) {
  const auto code = static_cast<std::uint32_t>(character);
  if (code < 0x80) return Hex(code, 2);
  if (code < 0x800) {
    // The lead byte holds the bits above the lowest six: U+00E9 gives C0 | 03 = C3 and 80 | 29 =
    // A9.
    return Hex(0xC0 | code >> 6, 2) + Hex(0x80 | (code & 0x3F), 2);
  }
  // Three bytes hold 16 bits, six in each of the last two: U+FFFD gives EF BF BD.
  return Hex(0xE0 | code >> 12, 2) + Hex(0x80 | (code >> 6 & 0x3F), 2) +
         Hex(0x80 | (code & 0x3F), 2);
}

}  // namespace

std::string NginxCharsetMap(std::string_view number, const CodePage& codePage) {
  const std::string name = "cp" + std::string(number);
  std::string map =
      "# nginx's conversion of code page " + std::string(number) +
      " to UTF-8, made by\n"
      "# boardbook2html --print-charset-map " + std::string(number) +
      ": each byte above 127 and the UTF-8\n"
      "# bytes of the character that the pages show for it with CODEPAGE " +
      std::string(number) + "\n"
      "# (U+FFFD where the code page has none or a control character).\n"
      "# It belongs in nginx's http block (on Debian: a file of its own in\n"
      "# /etc/nginx/conf.d/); the location of the pages then converts the\n"
      "# message files with\n"
      "#     charset utf-8;\n"
      "#     source_charset " + name + ";\n"
      "charset_map " + name + " utf-8 {\n";
  for (std::size_t i = 0; i < codePage.size(); ++i) {
    const char32_t shown = ShownCharacter(codePage[i]);
    // Entry 0 stands for byte 128, so the first line begins with 80.
    map += "    " + Hex(static_cast<std::uint32_t>(128 + i), 2) + " " +
           Utf8Hex(shown) + " ; # U+" +
           Hex(static_cast<std::uint32_t>(shown), 4) + "\n";
  }
  map += "}\n";
  return map;
}

}  // namespace boardbook
