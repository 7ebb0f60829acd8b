// The one form in which the operator's reports on standard error show texts
// that come from outside the program: names from the mailbox's files, lines
// of the configuration file, arguments.
#pragma once

#include <string>
#include <string_view>

namespace boardbook {

// `text` as a part of one report line: printable ASCII (bytes 32 to 126) as
// it is, every other byte (a control character such as a line end or the
// start of a terminal's escape sequence, DEL, any byte above 126) as "\x"
// and two lower-case hex digits. So a report is always one line of ASCII,
// whatever the code page of the mailbox, and nothing in it can steer a
// terminal.
std::string ReportText(std::string_view text);

}  // namespace boardbook
