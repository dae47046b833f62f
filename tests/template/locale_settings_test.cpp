/*
 * Checks how a locale's number conventions become LocaleNumberSettings. NumberSettingsFromTexts
 * turns optional texts into fields and puts a default where a text is absent or does not fit;
 * outside Windows, NumberTextsFromConventions first makes those texts from values like those of
 * localeconv(). The last tests load the settings through LC_ALL, which belongs to the whole
 * process, so their fixture saves and restores it.
 */
#include "template/locale_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

#include "platform/locale.h"

namespace mozaikator {
namespace {

// Gives the settings as one comparable tuple. Widening to int makes a mismatch print numbers
// instead of raw characters, and since expected separators are widened the same way, a byte such
// as A0 compares equal whether char is signed or not.
auto Fields(const LocaleNumberSettings& s) {
  return std::make_tuple(int{s.thousandSeparator}, int{s.decimalSeparator}, s.currencyString,
                         int{s.currencyFormat}, int{s.negativeCurrencyFormat},
                         int{s.currencyDecimals});
}

const LocaleNumberSettings kDefaults{};

TEST(LocaleNumberSettings, DefaultsWhereTheLocaleGivesNoAnswer) {
  EXPECT_EQ(Fields(NumberSettingsFromTexts({})),
            std::make_tuple(int{','}, int{'.'}, std::string(), 0, 0, 0));
}

// A separator has to fit one character and the currency text 255; otherwise the default stays.
// Numbers are cut to 8 bits, so "258" becomes 258 - 256 = 2.
TEST(LocaleNumberSettings, AnswersThatFitAndThatDoNot) {
  LocaleNumberTexts texts;
  texts.thousandSeparator = "";             // no separator: the zero character
  texts.decimalSeparator = "\xE2\x80\xAF";  // does not fit one character: default
  texts.currencyString = "K\xE8";
  texts.currencyFormat = "3";
  texts.negativeCurrencyFormat = "15";
  texts.currencyDecimals = "2";
  EXPECT_EQ(Fields(NumberSettingsFromTexts(texts)),
            std::make_tuple(0, int{'.'}, std::string("K\xE8"), 3, 15, 2));

  texts.thousandSeparator = "\xA0";
  texts.decimalSeparator = ",";
  texts.currencyString = std::string(255, 'c');
  texts.currencyFormat = "x";            // not a number: 0
  texts.negativeCurrencyFormat = "258";  // 8 bits
  texts.currencyDecimals = "";
  EXPECT_EQ(Fields(NumberSettingsFromTexts(texts)),
            std::make_tuple(int{'\xA0'}, int{','}, std::string(255, 'c'), 0, 2, 0));

  // One character more than the 255 accepted above, which fixes the limit exactly.
  texts.currencyString = std::string(256, 'c');  // does not fit: default
  EXPECT_EQ(NumberSettingsFromTexts(texts).currencyString, "");
}

#ifndef _WIN32

// CHAR_MAX is the C standard's mark for a value the locale does not specify; here it keeps the
// decimals unanswered, so that a test sees just the money layout.
LocaleConventions Conventions(int pCsPrecedes, int pSepBySpace, int nCsPrecedes, int nSepBySpace,
                              int nSignPosn) {
  return {"", "", "", CHAR_MAX, pCsPrecedes, pSepBySpace, nCsPrecedes, nSepBySpace, nSignPosn};
}

// One layout in localeconv() terms with the Windows codes it must give; nullopt means that no code
// is given and the default will apply.
struct MoneyCase {
  int csPrecedes;
  int sepBySpace;
  int signPosn;
  std::optional<std::string> positive;
  std::optional<std::string> negative;
};

class CurrencyFormatMapping : public ::testing::TestWithParam<MoneyCase> {};

// Symbol position and spacing go to the positive and the negative side alike, while the sign
// position affects the negative code alone. With symbol last, a space and sign position 1, the
// codes are 3 and 8, as in "1.50 Kc" and "-1.50 Kc".
TEST_P(CurrencyFormatMapping, WindowsCodeOfTheSameLayout) {
  const MoneyCase& c = GetParam();
  const LocaleNumberTexts texts = NumberTextsFromConventions(
      Conventions(c.csPrecedes, c.sepBySpace, c.csPrecedes, c.sepBySpace, c.signPosn));
  EXPECT_EQ(texts.currencyFormat, c.positive);
  EXPECT_EQ(texts.negativeCurrencyFormat, c.negative);
}

// A spacing of 2 counts as a space just as 1 does, while 3 is out of range. An unknown sign
// position loses the negative code but keeps the positive one; a bad symbol position or spacing
// loses both.
INSTANTIATE_TEST_SUITE_P(Layouts, CurrencyFormatMapping,
                         ::testing::Values(
                             // (C N) / (N C)
                             MoneyCase{1, 0, 0, "0", "0"}, MoneyCase{1, 1, 0, "2", "14"},
                             MoneyCase{0, 0, 0, "1", "4"}, MoneyCase{0, 1, 0, "3", "15"},
                             // sign before symbol and number
                             MoneyCase{1, 0, 1, "0", "1"}, MoneyCase{1, 1, 1, "2", "9"},
                             MoneyCase{0, 0, 1, "1", "5"}, MoneyCase{0, 1, 1, "3", "8"},
                             // sign after symbol and number
                             MoneyCase{1, 0, 2, "0", "3"}, MoneyCase{1, 1, 2, "2", "11"},
                             MoneyCase{0, 0, 2, "1", "7"}, MoneyCase{0, 2, 2, "3", "10"},
                             // sign right before the symbol
                             MoneyCase{1, 0, 3, "0", "1"}, MoneyCase{1, 2, 3, "2", "9"},
                             MoneyCase{0, 0, 3, "1", "6"}, MoneyCase{0, 1, 3, "3", "13"},
                             // sign right after the symbol
                             MoneyCase{1, 0, 4, "0", "2"}, MoneyCase{1, 1, 4, "2", "12"},
                             MoneyCase{0, 0, 4, "1", "7"}, MoneyCase{0, 1, 4, "3", "10"},
                             // unspecified or out of range: no answer
                             MoneyCase{CHAR_MAX, CHAR_MAX, CHAR_MAX, std::nullopt, std::nullopt},
                             MoneyCase{1, 0, CHAR_MAX, "0", std::nullopt},
                             MoneyCase{1, 3, 1, std::nullopt, std::nullopt},
                             MoneyCase{2, 0, 1, std::nullopt, std::nullopt},
                             MoneyCase{1, 0, 5, "0", std::nullopt}));

// The two steps in a row: the three-byte thousands separator is passed on unchanged by the first
// and replaced by the default comma in the second. The currency symbol also takes three bytes but
// is kept, as it may be longer than one character.
TEST(NumberTextsFromConventions, SeparatorsSymbolAndDecimals) {
  LocaleConventions c = Conventions(0, 1, 0, 1, 1);
  c.thousandsSep = "\xE2\x80\xAF";  // U+202F in UTF-8: handed over, and too long for one character
  c.decimalPoint = ",";
  c.currencySymbol = "\xE2\x82\xAC";
  c.fracDigits = 2;
  const LocaleNumberTexts texts = NumberTextsFromConventions(c);
  EXPECT_EQ(texts.thousandSeparator, "\xE2\x80\xAF");
  EXPECT_EQ(texts.decimalSeparator, ",");
  EXPECT_EQ(texts.currencyString, "\xE2\x82\xAC");
  EXPECT_EQ(texts.currencyDecimals, "2");
  EXPECT_EQ(Fields(NumberSettingsFromTexts(texts)),
            std::make_tuple(int{','}, int{','}, std::string("\xE2\x82\xAC"), 3, 8, 2));
}

// Unspecified numbers must come out the same as the default settings, so a program run in the C
// locale sees no difference.
TEST(NumberTextsFromConventions, CLocaleGivesTheDefaults) {
  // What localeconv() says in the C locale.
  const LocaleConventions c{"",       ".",      "",       CHAR_MAX, CHAR_MAX,
                            CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX};
  EXPECT_EQ(Fields(NumberSettingsFromTexts(NumberTextsFromConventions(c))), Fields(kDefaults));
}

// Runs the load with the environment naming `name` for every category, then restores it.
class UserLocale : public ::testing::Test {
 protected:
  // The value is copied into a string because a later setenv may invalidate the pointer from
  // getenv. When LC_ALL is unset, saved_ stays empty, and TearDown then removes the variable
  // instead of setting it.
  void SetUp() override {
    if (const char* old = std::getenv("LC_ALL")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }
  // LC_ALL takes precedence over LANG and the single LC_ variables, so the name given here
  // decides. It stays set until TearDown.
  LocaleNumberSettings LoadWith(const char* name) {
    ::setenv("LC_ALL", name, 1);
    return UserNumberSettings();
  }
  // Tries to create the locale as a separate object and frees it again, which leaves the process's
  // current locale alone.
  static bool Installed(const char* name) {
    const locale_t locale = ::newlocale(LC_ALL_MASK, name, locale_t{});
    if (locale == locale_t{}) return false;
    ::freelocale(locale);
    return true;
  }
  std::optional<std::string> saved_;
};

TEST_F(UserLocale, CLocaleAndMissingLocaleGiveTheDefaults) {
  EXPECT_EQ(Fields(LoadWith("C")), Fields(kDefaults));
  EXPECT_EQ(Fields(LoadWith("POSIX")), Fields(kDefaults));
  EXPECT_EQ(Fields(LoadWith("xx_NOWHERE.ISO-8859-1")), Fields(kDefaults));
}

TEST_F(UserLocale, GermanSingleByteLocale) {
  // Spellings differ between systems, so the first installed one is taken; without one the test is
  // skipped, not failed.
  const char* const names[] = {"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE.ISO-8859-15",
                               "de_DE.iso885915@euro"};
  const char* found = nullptr;
  for (const char* name : names) {
    if (Installed(name)) {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    GTEST_SKIP() << "no de_DE locale with a single-byte encoding is installed "
                    "(localedef -i de_DE -f ISO-8859-1 de_DE.ISO-8859-1)";
  }
  // Copied at once, because a later setlocale call may overwrite the text it points to.
  const std::string globalBefore = std::setlocale(LC_ALL, nullptr);
  const LocaleNumberSettings s = LoadWith(found);
  EXPECT_EQ(s.thousandSeparator, '.');
  EXPECT_EQ(s.decimalSeparator, ',');
  // The symbol differs with the encoding, as ISO-8859-1 has no euro sign, so the test asks just
  // that there is one.
  EXPECT_FALSE(s.currencyString.empty());
  EXPECT_EQ(s.currencyFormat, 3);          // 1,00 EUR
  EXPECT_EQ(s.negativeCurrencyFormat, 8);  // -1,00 EUR
  EXPECT_EQ(s.currencyDecimals, 2);
  // The process's own locale is untouched.
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), globalBefore);
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

#endif

}  // namespace
}  // namespace mozaikator
