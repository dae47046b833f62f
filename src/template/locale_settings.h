// Number settings of the user's locale, read once at start-up, read by the formatter.
#pragma once

#include <cstdint>
#include <string>

#include "platform/locale.h"

namespace mozaikator {

struct LocaleNumberSettings {
  char thousandSeparator = ',';  // '\0': no separator
  char decimalSeparator = '.';   // '\0': no separator
  std::string currencyString;
  std::uint8_t currencyFormat = 0;
  std::uint8_t negativeCurrencyFormat = 0;
  std::uint8_t currencyDecimals = 0;
};

// The process-wide record the formatter reads.
LocaleNumberSettings& ProcessNumberSettings();

// Fills the process-wide record from the user's locale; never fails.  Called once at start-up,
// before anything is formatted.
void LoadLocaleNumberSettings();

// The record from the locale's answers (in the form of the Windows locale queries): what the
// locale does not answer, or answers with a value that does not fit, keeps its default.
LocaleNumberSettings NumberSettingsFromTexts(const LocaleNumberTexts& texts);

}  // namespace mozaikator
