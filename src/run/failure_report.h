// The one form of a failure's line on standard error.
#pragma once

#include <ostream>
#include <string_view>

#include "text/failure.h"

namespace boardbook {

inline constexpr std::string_view kProgramName = "boardbook2html";

// One line: the program, what failed (`subject`, when it is not empty),
// the failure's text, number and meaning, in printable ASCII. A refusal of
// access names the account the run acts as, when it took one on
// (`actingAccount` not empty).
void ReportFailure(std::ostream& diagnostics, const Failure& failure,
                   std::string_view actingAccount,
                   std::string_view subject = "");

}  // namespace boardbook
