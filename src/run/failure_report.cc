/*
 * Joins subject and failure text before ReportText sees them, so both go through it as one text;
 * the code and its meaning are appended afterwards, outside that call.
 */
#include "run/failure_report.h"

#include <string>

#include "platform/host_errors.h"
#include "text/report_text.h"

namespace boardbook {

void ReportFailure(std::ostream& diagnostics, const Failure& failure,
                   std::string_view actingAccount, std::string_view subject) {
  diagnostics << kProgramName << ": "
              << ReportText(std::string(subject) +
                            TextActingAs(failure, actingAccount))
              << " (error " << failure.code() << ": "
              << DescribeFailure(failure.number()) << ")\n";
}

}  // namespace boardbook
