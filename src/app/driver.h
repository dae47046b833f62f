// The conversion driver: one run from the banner to the written script.
#pragma once

#include <string>

namespace mozaikator {

class ConsoleWriter;
struct LocaleNumberSettings;

// The banner line: the tool's name and version.
std::string BannerLine();

// Converts the picture at `picturePath` (empty: no argument given) with the settings file at
// `settingsPath` and the number settings of the user's locale, reporting progress on
// `console`.  Returns the exit code: 0 when the script
// was written, 1 after a failure the driver foresees and reports itself.  Every other failure
// is raised as an exception for the exception report.
int RunConversion(const std::string& picturePath, const std::string& settingsPath,
                  const LocaleNumberSettings& localeNumbers, ConsoleWriter& console);

}  // namespace mozaikator
