// The user's locale's number settings from the C library's locale data.
#include <climits>
#include <clocale>
#include <locale.h>

#include <string>

#include "platform/locale.h"

namespace mozaikator {

namespace {

// A space between the pieces of a money amount, as the C library's sep_by_space says.
std::optional<bool> SpaceBySeparation(int sepBySpace) {
  if (sepBySpace < 0 || sepBySpace > 2) return std::nullopt;
  return sepBySpace != 0;
}

// The Windows codes of the money layouts.  The C library describes where the currency symbol
// stands (cs_precedes), where the minus sign stands (sign_posn) and whether a space separates
// them (sep_by_space: 0 none, 1 or 2 one space).  The order of symbol, number and sign decides
// the row; the space, wherever the C library puts it, chooses the column, since Windows has
// exactly one layout with and one without a space for each order:
//
//   positive amount      cs_precedes | order   | no space | space
//                        1           | C N     | 0        | 2
//                        0           | N C     | 1        | 3
//
//   negative amount      sign_posn | cs_precedes | order     | no space | space
//   (parentheses)        0         | 1           | ( C N )   | 0        | 14
//                        0         | 0           | ( N C )   | 4        | 15
//   (before both)        1         | 1           | - C N     | 1        | 9
//                        1         | 0           | - N C     | 5        | 8
//   (after both)         2         | 1           | C N -     | 3        | 11
//                        2         | 0           | N C -     | 7        | 10
//   (before symbol)      3         | 1           | - C N     | 1        | 9
//                        3         | 0           | N - C     | 6        | 13
//   (after symbol)       4         | 1           | C - N     | 2        | 12
//                        4         | 0           | N C -     | 7        | 10
//
// A value the locale leaves unspecified (CHAR_MAX) or out of range gives no answer.
std::optional<int> CurrencyFormatCode(int csPrecedes, int sepBySpace) {
  const auto space = SpaceBySeparation(sepBySpace);
  if (!space || (csPrecedes != 0 && csPrecedes != 1)) return std::nullopt;
  return (csPrecedes == 1 ? 0 : 1) + (*space ? 2 : 0);
}

std::optional<int> NegativeCurrencyFormatCode(int csPrecedes, int sepBySpace, int signPosn) {
  struct Codes {
    int noSpace;
    int space;
  };
  // [sign_posn][cs_precedes]
  static constexpr Codes kCodes[5][2] = {
      {{4, 15}, {0, 14}}, {{5, 8}, {1, 9}},   {{7, 10}, {3, 11}},
      {{6, 13}, {1, 9}},  {{7, 10}, {2, 12}},
  };
  const auto space = SpaceBySeparation(sepBySpace);
  if (!space || (csPrecedes != 0 && csPrecedes != 1) || signPosn < 0 || signPosn > 4)
    return std::nullopt;
  const Codes& codes = kCodes[signPosn][csPrecedes];
  return *space ? codes.space : codes.noSpace;
}

std::optional<std::string> CodeText(const std::optional<int>& code) {
  if (!code) return std::nullopt;
  return std::to_string(*code);
}

// The C library cannot tell "no separator" from "none given": the C locale's empty
// separators stand for the latter, so an empty one gives no answer.
std::optional<std::string> Separator(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The conventions of the locale that the environment names for the categories of `mask`
// (LC_ALL, then the category's own variable, then LANG); nothing when it names one that is not
// installed.  The locale is in force on this thread only while its conventions are copied: the
// process's own locale stays as it is.
std::optional<LocaleConventions> EnvironmentConventions(int mask) {
  const locale_t locale = ::newlocale(mask, "", locale_t{});
  if (locale == locale_t{}) return std::nullopt;
  std::optional<LocaleConventions> result;
  const locale_t previous = ::uselocale(locale);
  if (previous != locale_t{}) {
    const lconv* c = std::localeconv();
    result =
        LocaleConventions{Text(c->thousands_sep), Text(c->decimal_point), Text(c->currency_symbol),
                          c->frac_digits,         c->p_cs_precedes,       c->p_sep_by_space,
                          c->n_cs_precedes,       c->n_sep_by_space,      c->n_sign_posn};
    ::uselocale(previous);
  }
  ::freelocale(locale);
  return result;
}

}  // namespace

LocaleNumberTexts NumberTextsFromConventions(const LocaleConventions& c) {
  LocaleNumberTexts texts;
  texts.thousandSeparator = Separator(c.thousandsSep);
  texts.decimalSeparator = Separator(c.decimalPoint);
  texts.currencyString = c.currencySymbol;
  texts.currencyFormat = CodeText(CurrencyFormatCode(c.pCsPrecedes, c.pSepBySpace));
  texts.negativeCurrencyFormat =
      CodeText(NegativeCurrencyFormatCode(c.nCsPrecedes, c.nSepBySpace, c.nSignPosn));
  if (c.fracDigits != CHAR_MAX && c.fracDigits >= 0)
    texts.currencyDecimals = std::to_string(c.fracDigits);
  return texts;
}

LocaleNumberTexts UserLocaleNumberTexts() {
  // The environment may name different locales for numbers and for money; a category whose
  // locale is not installed gives no answers.
  const LocaleConventions noAnswers{"",       "",       "",       CHAR_MAX, CHAR_MAX,
                                    CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX};
  LocaleConventions conventions = EnvironmentConventions(LC_MONETARY_MASK).value_or(noAnswers);
  const LocaleConventions numeric = EnvironmentConventions(LC_NUMERIC_MASK).value_or(noAnswers);
  conventions.thousandsSep = numeric.thousandsSep;
  conventions.decimalPoint = numeric.decimalPoint;
  return NumberTextsFromConventions(conventions);
}

}  // namespace mozaikator
