// mozaikator: converts one BMP picture into an .sqs script, one line per pixel.
#include <csignal>

#include "app/command_line.h"
#include "app/console_writer.h"
#include "app/driver.h"
#include "app/exception_report.h"
#include "app/paths.h"
#include "platform/fpu.h"
#include "template/locale_settings.h"

int main(int argc, char** argv) {
  using namespace mozaikator;
  EnsureExtendedPrecision();
#ifdef SIGPIPE
  // A closed pipe on standard output is a failed write, reported like any other, not a
  // silent death.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  ConsoleWriter& console = StandardConsole();
  int exitCode = 0;
  try {
    LoadLocaleNumberSettings();
    exitCode = RunConversion(PictureArgument(argc, argv), SettingsPath(), console);
  } catch (...) {
    exitCode = ReportCurrentException(console);
  }
  // A failure to write out the rest at the very end goes unreported.
  console.FlushQuietly();
  return exitCode;
}
