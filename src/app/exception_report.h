// The report for a failure that ends the run: standard error only, exit code 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mozaikator {

class ConsoleWriter;

inline constexpr std::size_t kReportLimit = 1024;

// "Exception <class> in module <module> at <8 hex digits>." CR LF, the message with a full
// stop added unless it is empty or ends in one, CR LF, and an empty line; cut to kReportLimit
// characters.
std::string BuildExceptionReport(std::string_view className, std::string_view moduleName,
                                 std::uint32_t location, std::string_view message);

// Makes the report with which a processor-time limit ends the run (EOutOfResources, "CPU time
// limit exceeded"), written by the signal handler of SetUpInterruptions.
void PrepareLimitReport();

// Reports the exception being handled (call only inside a catch block): the console writes
// out what it holds, then the report goes to standard error.  Returns the exit code, 1.
int ReportCurrentException(ConsoleWriter& console) noexcept;

}  // namespace mozaikator
