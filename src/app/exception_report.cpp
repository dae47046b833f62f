/*
 * Turns the exception being handled into a text on standard error and an exit code.
 * ReportCurrentException flushes the console, has DescribeCurrentException reduce the exception to
 * class name, message and location, and formats these with BuildExceptionReport.
 * PrepareLimitReport formats its text the same way, but ahead of time, and hands it to
 * SetLimitReport.
 */
#include "app/exception_report.h"

#include <exception>
#include <new>

#include "app/console_writer.h"
#include "app/paths.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/interruptions.h"

namespace mozaikator {

std::string BuildExceptionReport(std::string_view className, std::string_view moduleName,
                                 std::uint32_t location, std::string_view message) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string report = "Exception ";
  report += className;
  report += " in module ";
  report += moduleName;
  report += " at ";
  // The highest four bits come first and leading zeros stay: 0x40A1B2 prints as 0040A1B2.
  for (int shift = 28; shift >= 0; shift -= 4) report += kHexDigits[(location >> shift) & 0xFu];
  report += ".\r\n";
  report += message;
  if (!message.empty() && message.back() != '.') report += '.';
  report += "\r\n\r\n";
  // The cut comes last, so an overlong message loses its end and the closing blank line too.
  if (report.size() > kReportLimit) report.resize(kReportLimit);
  return report;
}

namespace {

struct Reported {
  std::string_view className;
  std::string message;
  std::uint32_t location = 0;  // failures not raised by the program carry no location
};

Reported DescribeCurrentException() {
  // std::current_exception is null outside a catch handler, so this must be reached from inside
  // one.
  const Failure failure = FailureOf(std::current_exception());
  return {failure.ClassName(), failure.Message(), failure.Location()};
}

}  // namespace

namespace {

std::string ModuleName() {
  std::string moduleName = FileNamePart(ExecutablePath(), kNativePathDelimiters);
  if (moduleName.empty()) moduleName = "mozaikator";
  return moduleName;
}

}  // namespace

void PrepareLimitReport() {
  SetLimitReport(ToConsoleCodePage(
      BuildExceptionReport("EOutOfResources", ModuleName(), 0, "CPU time limit exceeded")));
}

int ReportCurrentException(ConsoleWriter& console) noexcept {
  // Whatever goes wrong here has nowhere left to be reported; the exit code still tells.
  try {
    // Lines still buffered go out ahead of the report, and an error code from that write does not
    // hold it back.
    console.FlushQuietly();
    const Reported reported = DescribeCurrentException();
    WriteStandardError(ToConsoleCodePage(BuildExceptionReport(
        reported.className, ModuleName(), reported.location, reported.message)));
  } catch (...) {
  }
  return 1;
}

}  // namespace mozaikator
