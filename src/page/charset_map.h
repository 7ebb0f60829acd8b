// The message files of a mailbox as a web server hands them to browsers:
// nginx's table that converts a code page to UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace boardbook {

// nginx's charset_map block from the code page `codePage`, numbered
// `number`, to UTF-8, with comments that say where it goes. It names the
// code page "cp" and the number ("cp437", for nginx's source_charset), and
// gives each byte above 127 (two hex digits) the UTF-8 bytes of the
// character that the pages show for it with that code page
// (ShownCharacter), so that a message file reads as its board's page does.
// nginx leaves the bytes below 128 as they are.
std::string NginxCharsetMap(std::string_view number, const CodePage& codePage);

}  // namespace boardbook
