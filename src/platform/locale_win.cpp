// Windows implementation of the locale queries: the running thread's locale, asked through
// GetLocaleInfoA, so the texts come in the ANSI code page like every other text.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/locale.h"

namespace mozaikator {

namespace {

// The answer without its terminating zero; nothing when the query fails, an answer longer
// than 255 characters included.
std::optional<std::string> Query(LCID locale, LCTYPE type) {
  char buffer[256];
  const int length = ::GetLocaleInfoA(locale, type, buffer, sizeof buffer);
  if (length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length - 1));
}

}  // namespace

LocaleNumberTexts UserLocaleNumberTexts() {
  const LCID locale = ::GetThreadLocale();
  LocaleNumberTexts texts;
  texts.thousandSeparator = Query(locale, LOCALE_STHOUSAND);
  texts.decimalSeparator = Query(locale, LOCALE_SDECIMAL);
  texts.currencyString = Query(locale, LOCALE_SCURRENCY);
  texts.currencyFormat = Query(locale, LOCALE_ICURRENCY);
  texts.negativeCurrencyFormat = Query(locale, LOCALE_INEGCURR);
  texts.currencyDecimals = Query(locale, LOCALE_ICURRDIGITS);
  return texts;
}

}  // namespace mozaikator
