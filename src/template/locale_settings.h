// Number settings of the user's locale, read once at start-up, read by the formatter.
#pragma once

#include <cstdint>
#include <string>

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

// Fills the process-wide record from the user's locale; never fails.
void LoadLocaleNumberSettings();

}  // namespace mozaikator
