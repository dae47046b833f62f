// Number settings of the user's locale: a value read once at start-up and passed to the
// formatter, which holds no settings of its own.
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

// The number settings of the user's locale; never fails (what cannot be read keeps its
// default).  Read once at start-up and handed to whatever formats.
LocaleNumberSettings UserNumberSettings();

// The record from the locale's answers (in the form of the Windows locale queries): what the
// locale does not answer, or answers with a value that does not fit, keeps its default.
LocaleNumberSettings NumberSettingsFromTexts(const LocaleNumberTexts& texts);

}  // namespace mozaikator
