// mozaikator: converts one picture, of a format of the format table (bitmap/picture_file.cpp),
// into an .sqs script, one line per pixel.
#include "app/command_line.h"
#include "app/console_writer.h"
#include "app/driver.h"
#include "app/exception_report.h"
#include "app/paths.h"
#include "platform/fpu.h"
#include "platform/interruptions.h"
#include "template/locale_settings.h"

int main(int argc, char** argv) {
  using namespace mozaikator;
  EnsureExtendedPrecision();
  // A closed pipe on standard output or a file-size limit is a failed write, reported like
  // any other, not a silent death; an interruption leaves no unfinished script behind, and a
  // processor-time limit ends the run with a report.
  SetUpInterruptions();
  PrepareLimitReport();
  ConsoleWriter& console = StandardConsole();
  int exitCode = 0;
  try {
    exitCode =
        RunConversion(PictureArgument(argc, argv), SettingsPath(), UserNumberSettings(), console);
  } catch (...) {
    exitCode = ReportCurrentException(console);
  }
  // A failure to write out the rest at the very end goes unreported.
  console.FlushQuietly();
  return exitCode;
}
