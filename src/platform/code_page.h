// The characters of a DOS code page, as the C library's iconv knows them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace boardbook {

// The Unicode characters of the bytes 128 to 255 of a single-byte code page
// whose bytes 32 to 126 are ASCII: element i is the character of byte
// 128 + i, or kNoCharacter where the code page defines none.
using CodePage = std::array<char32_t, 128>;
inline constexpr char32_t kNoCharacter = 0;

// The code page numbered `number` (decimal digits, such as "437" or "850"),
// built from iconv's tables under the name IBM<number>, or else
// CP<number>. Throws Failure 5 with the reason when the number is not
// digits, when iconv knows no such code page, or when it is not a
// single-byte code page whose bytes 32 to 126 are ASCII (a multi-byte or an
// EBCDIC one).
CodePage LoadCodePage(std::string_view number);

}  // namespace boardbook
