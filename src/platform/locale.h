// The user's locale's number and currency settings, behind one narrow interface.
#pragma once

#include <optional>
#include <string>

namespace mozaikator {

// The locale's answers to the six number-setting queries, each as the text that the Windows
// locale query (GetLocaleInfoA) gives for it; nothing where the locale gives no answer.
struct LocaleNumberTexts {
  std::optional<std::string> thousandSeparator;       // LOCALE_STHOUSAND
  std::optional<std::string> decimalSeparator;        // LOCALE_SDECIMAL
  std::optional<std::string> currencyString;          // LOCALE_SCURRENCY
  std::optional<std::string> currencyFormat;          // LOCALE_ICURRENCY, "0" to "3"
  std::optional<std::string> negativeCurrencyFormat;  // LOCALE_INEGCURR, "0" to "15"
  std::optional<std::string> currencyDecimals;        // LOCALE_ICURRDIGITS
};

// The answers for the user's locale (on Windows the running thread's locale; elsewhere the
// locale that the environment names for numbers and money).  Never fails and never changes the
// process's own locale.
LocaleNumberTexts UserLocaleNumberTexts();

#ifndef _WIN32
// What the C library's locale data says about numbers and money: the fields of struct lconv
// that matter, with CHAR_MAX where the locale leaves a value unspecified.
struct LocaleConventions {
  std::string thousandsSep;
  std::string decimalPoint;
  std::string currencySymbol;
  int fracDigits;
  int pCsPrecedes;
  int pSepBySpace;
  int nCsPrecedes;
  int nSepBySpace;
  int nSignPosn;
};

// The same in the form of the Windows locale queries.
LocaleNumberTexts NumberTextsFromConventions(const LocaleConventions& conventions);
#endif

}  // namespace mozaikator
