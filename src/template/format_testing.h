// The formatter's one-shot form, for the tests and the fuzz checks: the program parses its
// template once (LineTemplate, format.h) and runs it per pixel.
#pragma once

#include <string>
#include <string_view>

#include "template/format.h"

namespace mozaikator {

// One line of text for `arguments`, or the EConvertError failure: the formatter's one
// operation, a template parsed and run once.  The program parses its template once
// (LineTemplate) and runs it per pixel, so only the tests and fuzz checks call this; it stays
// as the unit's plain seam, against which LineTemplate is checked.
std::string FormatTemplate(std::string_view text, TemplateArguments arguments,
                           const LocaleNumberSettings& settings);

}  // namespace mozaikator
