/*
 * Runs templates through the formatter and pins the text or the failure that comes out. Small
 * helpers build an argument vector from a pixel, a single value or the trial values; a row pairs
 * it with a template and an expected Outcome, and ExpectCases sends the row through Run with one
 * set of number settings. The last two tests call LineTemplate and FormatTemplate directly. Rows
 * share no state, so their order does not matter.
 */
#include "template/format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/failure_assertion.h"
#include "template/locale_settings.h"
#include "template_test_support.h"
#include "template/format_testing.h"

namespace mozaikator::testing {
namespace {

// The indexes follow the argument order column, row, red, green, blue. One more plain "%d" after
// this text looks for argument 5, which the Failures test uses to get a missing argument.
constexpr const char* kDefaultTemplate = "%0:d %1:d %2:1.3f %3:1.3f %4:1.3f";

std::vector<TemplateArgument> Args(const Arguments5& arguments) {
  return {arguments.begin(), arguments.end()};
}
// Two integers, then three floating values: index 0 or 2 can thus give a wrong type, and index 5 a
// missing argument.
std::vector<TemplateArgument> Trial() { return Args(TrialArguments()); }
// Channels are given as 0 to 255 and reach the template as k / 255, so 128 prints as 0.502 with
// three decimals.
std::vector<TemplateArgument> Pixel(std::int32_t column, std::int32_t row, int red = 0,
                                    int green = 0, int blue = 0) {
  return Args(PixelArguments(column, row, red, green, blue));
}
// Red is argument 2, hence the "%2:" in its rows; a bare "%f" would meet the integer column and
// fail.
std::vector<TemplateArgument> Red(int k) { return Pixel(0, 0, k); }
std::vector<TemplateArgument> Row(std::int32_t row) { return Pixel(0, row); }
std::vector<TemplateArgument> Column(std::int32_t column) { return Pixel(column, 0); }
std::vector<TemplateArgument> One(Extended value) { return {TemplateArgument::Floating(value)}; }
std::vector<TemplateArgument> OneInteger(std::int32_t value) {
  return {TemplateArgument::Integer(value)};
}

struct Case {
  std::string text;
  std::vector<TemplateArgument> arguments;
  Outcome expected;
};

void ExpectCases(const std::vector<Case>& cases,
                 const LocaleNumberSettings& settings = LocaleNumberSettings{}) {
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so a failing row does not hide the rows after it. The template is
    // printed because the reported line is the same for the whole table.
    EXPECT_EQ(Run(c.text, c.arguments, settings), c.expected) << "template: " << c.text;
  }
}

// A directive without an index takes the argument after the last one used, and "*" uses one up
// too: with 4 and 7, "%*d" reads width 4 and prints 7 as "   7". An explicit index moves that
// position, so "%3:f %f" prints arguments 3 and 4.
TEST(TemplateGrammar, ScanningBindingAndWidth) {
  // Width fills with blanks even when written with a leading zero; zeros come from the precision.
  // A minus before an index is lost, so "%-0:5d" aligns right and "%0:-5d" left. A fixed precision
  // of 19 is out of range and falls back to two decimals.
  ExpectCases({
      {kDefaultTemplate, Trial(), Text("0 1 0.100 0.200 0.300")},
      {kDefaultTemplate, Pixel(3, 7, 255, 128, 0), Text("3 7 1.000 0.502 0.000")},
      {"%1:d %0:d", Trial(), Text("1 0")},
      {"%3:f %f", Trial(), Text("0.20 0.30")},
      {"%*d", Trial(), Text("1")},
      {"%*d", Pixel(4, 7), Text("   7")},
      {"%*.*f",
       {TemplateArgument::Integer(0), TemplateArgument::Integer(1),
        TemplateArgument::Floating(0.1L)},
       Text("0.1")},
      {"%*.*f",
       {TemplateArgument::Integer(0), TemplateArgument::Integer(19),
        TemplateArgument::Floating(0.1L)},
       Text("0.10")},
      // A precision from a negative argument is a large unsigned one: the default applies.
      {"%*.*f",
       {TemplateArgument::Integer(0), TemplateArgument::Integer(-1),
        TemplateArgument::Floating(0.1L)},
       Text("0.10")},
      {"%*:d", Trial(), Text("0")},
      {"%05d", Column(7), Text("    7")},
      {"%.4d", Column(7), Text("0007")},
      {"%-5d|", Trial(), Text("0    |")},
      {"%-0:5d", Column(7), Text("    7")},
      {"%0:-5d", Column(7), Text("7    ")},
      {"%-*d|", Pixel(3, 1), Text("1  |")},
      {"", Trial(), Text("")},
      {"100%%", Trial(), Text("100%")},
      {"%%d%%", Trial(), Text("%d%")},
      {"plain text, no directive", Trial(), Text("plain text, no directive")},
      {"%3:1:d", Trial(), Text("1")},             // the last index part counts
      {"%:d", Pixel(9, 1), Text("9")},            // an index part without digits is 0
      {"%4294967296:d", Pixel(9, 1), Text("9")},  // numbers wrap modulo 2^32
      {"%4:*:d", Pixel(9, 1), Text("9")},         // "*" on a floating argument gives 0
      {"%7:*:d", Pixel(9, 1), Text("9")},         // "*" past the last argument gives 0
      {"%1:*:d", Pixel(9, 1), Text("1")},         // index from the row's value
      {"%2:5.1f|%-6.2f|", Pixel(0, 0, 255, 128), Text("  1.0|0.50  |")},
      {"%1000d", Pixel(9, 1), Text(std::string(999, ' ') + "9")},
  });
}

// Text that ends before the directive's letter is no failure: the line keeps what stood before the
// "%". The argument lookup waits for the letter.
TEST(TemplateGrammar, UnfinishedDirectiveEndsTheLine) {
  ExpectCases({
      {"abc%", Trial(), Text("abc")},
      {"abc %2:1.", Trial(), Text("abc ")},
      {"abc%-", Trial(), Text("abc")},
      {"abc%12", Trial(), Text("abc")},
      {"abc%1:", Trial(), Text("abc")},
      {"abc%*", Trial(), Text("abc")},
      {"abc%.", Trial(), Text("abc")},
      {"%d and %9:", Trial(), Text("0 and ")},  // even with an index that names nothing
  });
}

// Invalid covers a character that cannot be parsed and a letter that does not suit the argument's
// type; NoArgument covers an index past the end. The quoted text runs from the "%" to the
// character where the scan stopped, so "%+d" is reported as "%+".
TEST(TemplateGrammar, Failures) {
  // As signed 32-bit numbers, 4294967295 is -1 and 2147483648 the lowest value; both must end as a
  // missing argument, not as a read before the array. In "%1:d%d" the second directive moves on to
  // argument 2, a floating value, and is invalid.
  ExpectCases({
      {"%2:d", Trial(), Invalid("%2:d")},
      {"%s", Trial(), Invalid("%s")},
      {"%f", Trial(), Invalid("%f")},
      {"%5:d", Trial(), NoArgument("%5:d")},
      {std::string(kDefaultTemplate) + " %d", Trial(), NoArgument("%d")},
      {"%*:d", Column(2), Invalid("%*:d")},
      {"%4294967295:d", Trial(), NoArgument("%4294967295:d")},  // index -1
      {"%2147483648:d", Trial(), NoArgument("%2147483648:d")},
      {"%1:d%d", Pixel(9, 8), Invalid("%d")},
      {"%+d", Trial(), Invalid("%+")},
      {"%5%", Trial(), Invalid("%5%")},  // "%%" is only a "%" right after a "%"
      {"% d", Trial(), Invalid("% ")},
      {"%#x", Trial(), Invalid("%#")},
      {"%0:--5d", Trial(), Invalid("%0:--")},
      {"%*5d", Trial(), Invalid("%*5")},
      {"%1:ä", Trial(), Invalid("%1:\xC3")},
      {"ok %5:*d", Trial(), NoArgument("%5:*d")},  // "*" itself never fails
      // The directive text in the message is cut to 31 characters.
      {"%000000000000000000000000000002:1.3d", Trial(), Invalid("%000000000000000000000000000002")},
      {"%00000000000000000000000000009:d", Trial(), NoArgument("%00000000000000000000000000009:")},
      {"%2:0000000000000000000000000001d", Trial(), Invalid("%2:0000000000000000000000000001")},
      // Binding comes before the letter: an unknown letter past the arguments has no argument.
      {"%5:y", Trial(), NoArgument("%5:y")},
      {"%y", Trial(), Invalid("%y")},
  });
}

// Letters work in either case, and hexadecimal digits stay upper case. An integer is not converted
// for a floating letter, nor a floating value for an integer letter.
TEST(TemplateGrammar, LetterCaseAndAcceptance) {
  ExpectCases({
      {"%0:D %1:U %1:X %2:F %2:E %2:G %2:N", Pixel(5, 255, 128),
       Text("5 255 FF 0.50 5.01960784313725E-001 0.501960784313725 0.50")},
      {"%0:u", Trial(), Text("0")},
      {"%2:x", Trial(), Invalid("%2:x")},
      {"%2:u", Trial(), Invalid("%2:u")},
      {"%0:e", Trial(), Invalid("%0:e")},
      {"%0:g", Trial(), Invalid("%0:g")},
      {"%0:n", Trial(), Invalid("%0:n")},
      {"%0:m", Trial(), Invalid("%0:m")},
      {"%2:s", Trial(), Invalid("%2:s")},
      {"%5:s", Trial(), NoArgument("%5:s")},
      {"%p", Trial(), Invalid("%p")},
      {"%2:P", Trial(), Invalid("%2:P")},
  });
}

// The precision is the least number of digits, sign not counted: "%.12d" of the minimum gives a
// minus and 12 digits. It works up to 16; 17 is ignored rather than capped, so 12 stays "12".
TEST(IntegerDirectives, DecimalHexadecimalAndFilling) {
  // The minimum has no positive counterpart in 32 bits, so plain negation would overflow on it.
  // "%u" and "%x" show the same bits as unsigned: -1 gives 4294967295 or FFFFFFFF.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  ExpectCases({
      {"%d", OneInteger(0), Text("0")},
      {"%d", OneInteger(kMax), Text("2147483647")},
      {"%d", OneInteger(kMin), Text("-2147483648")},
      {"%.4d", OneInteger(-5), Text("-0005")},
      {"%8.4d", OneInteger(-5), Text("   -0005")},
      {"%-8.4d|", OneInteger(-5), Text("-0005   |")},
      {"%.16d", OneInteger(12), Text("0000000000000012")},
      {"%.17d", OneInteger(12), Text("12")},
      {"%.0d", OneInteger(0), Text("0")},
      {"%.12d", OneInteger(kMin), Text("-002147483648")},
      {"%u", OneInteger(-1), Text("4294967295")},
      {"%u", OneInteger(kMin), Text("2147483648")},
      {"%.12u", OneInteger(7), Text("000000000007")},
      {"%x", OneInteger(-1), Text("FFFFFFFF")},
      {"%x", OneInteger(0), Text("0")},
      {"%x", OneInteger(0x1234ABCD), Text("1234ABCD")},
      {"%.10x", OneInteger(-2), Text("00FFFFFFFE")},
      {"%.17x", OneInteger(255), Text("FF")},
      {"%1:x", Row(255), Text("FF")},
      {"%1:X", Row(255), Text("FF")},
      {"%1:.4x", Row(255), Text("00FF")},
      {"%1:8.4x", Row(255), Text("    00FF")},
      {"%3d|%-3d|%0:1d", Pixel(12345, 1), Text("12345|1  |12345")},
  });
}

// The value is first brought to 18 significant digits and rounded from those, halves away from
// zero: 0.5 gives 1 and -0.005 gives -0.01. Red 127 and 128 lie on either side of one half, so
// "%.0f" tells them apart.
TEST(FixedDirective, ChannelsAndRounding) {
  // Once the exponent layout takes over, the precision means the least number of exponent digits:
  // 1e20 gives 1E020 with 3 and 1E0020 with 4, while 5 is out of range and leaves 1E20.
  ExpectCases({
      {"%2:1.3f", Red(0), Text("0.000")},
      {"%2:1.3f", Red(1), Text("0.004")},
      {"%2:1.3f", Red(2), Text("0.008")},
      {"%2:1.3f", Red(51), Text("0.200")},
      {"%2:1.3f", Red(127), Text("0.498")},
      {"%2:1.3f", Red(128), Text("0.502")},
      {"%2:1.3f", Red(254), Text("0.996")},
      {"%2:1.3f", Red(255), Text("1.000")},
      {"%2:.0f", Red(128), Text("1")},
      {"%2:.0f", Red(127), Text("0")},
      {"%2:.1f", Red(128), Text("0.5")},
      {"%2:.1f", Red(127), Text("0.5")},
      {"%2:.18f", Red(1), Text("0.003921568627450980")},
      {"%2:.18f", Red(255), Text("1.000000000000000000")},
      {"%2:.19f", Red(1), Text("0.00")},
      {"%2:f", Red(0), Text("0.00")},
      {"%2:.18f", Trial(), Text("0.100000000000000000")},
      // The nearest extended value to 2.675 lies below it, but its 18 digits are 2675000...
      {"%.2f", One(2.675L), Text("2.68")},
      {"%.2f", One(-2.675L), Text("-2.68")},
      {"%.2f", One(-0.001L), Text("0.00")},  // no sign on a value printing as zero
      {"%.2f", One(-0.005L), Text("-0.01")},
      {"%.0f", One(0.5L), Text("1")},
      {"%.0f", One(0.4999L), Text("0")},
      {"%.0f", One(9.5L), Text("10")},
      {"%.3f", One(999.9996L), Text("1000.000")},
      {"%f", One(0.0L), Text("0.00")},
      {"%f", One(-0.0L), Text("0.00")},
      {"%f", One(std::numeric_limits<Extended>::denorm_min()), Text("0.00")},
      {"%.0f", One(123456789012345678.0L), Text("123456789012345678")},
      {"%f", One(123456789012345678.0L), Text("123456789012345678.00")},
      {"%f", One(1234567.0L), Text("1234567.00")},
      // Beyond 18 integer digits the g exponent layout is used.
      {"%f", One(1e20L), Text("1E20")},
      {"%.3f", One(1e20L), Text("1E020")},
      {"%.4f", One(-1e20L), Text("-1E0020")},
      {"%.5f", One(1e20L), Text("1E20")},
      {"%.0f", One(1.5e19L), Text("1.5E19")},
      {"%7f", One(1e20L), Text("   1E20")},
  });
}

// The precision has no effect on these words, but width and alignment still apply: "%6.3f" puts
// two blanks before "-INF".
TEST(FloatingDirectives, InfinityAndNotANumber) {
  const Extended inf = std::numeric_limits<Extended>::infinity();
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  ExpectCases({
      {"%f", One(inf), Text("INF")},
      {"%f", One(-inf), Text("-INF")},
      {"%f", One(nan), Text("NAN")},
      {"%e|%g|%n|%m",
       {TemplateArgument::Floating(-inf), TemplateArgument::Floating(inf),
        TemplateArgument::Floating(nan), TemplateArgument::Floating(-inf)},
       Text("-INF|INF|NAN|-INF")},
      {"%6.3f|%-5e|",
       {TemplateArgument::Floating(-inf), TemplateArgument::Floating(-inf)},
       Text("  -INF|-INF |")},
  });
}

// Here the precision counts significant digits, not decimals: "%.3e" of 0.1 is 1.00E-001. At least
// two are printed, and 15 is both the default and the fallback for 19.
TEST(ScientificDirective, Layout) {
  // The exponent has a sign and at least three digits, and grows to four for 1e1000, a value
  // beyond the range of a double. Rounding can carry into it: 9.9996 to four digits becomes
  // 1.000E+001.
  ExpectCases({
      {"%2:e", Trial(), Text("1.00000000000000E-001")},
      {"%2:.3e", Trial(), Text("1.00E-001")},
      {"%2:.0e", Trial(), Text("1.0E-001")},
      {"%2:.1e", Trial(), Text("1.0E-001")},
      {"%2:.19e", Trial(), Text("1.00000000000000E-001")},
      {"%2:e", Red(0), Text("0.00000000000000E+000")},
      {"%2:e", Red(255), Text("1.00000000000000E+000")},
      {"%2:.3e", Red(128), Text("5.02E-001")},
      {"%2:.0e", Red(254), Text("1.0E+000")},
      {"%2:.18e", Red(1), Text("3.92156862745098039E-003")},
      {"%e", One(1e20L), Text("1.00000000000000E+020")},
      {"%.3e", One(-2.5L), Text("-2.50E+000")},
      {"%e", One(1e1000L), Text("1.00000000000000E+1000")},
      {"%e", One(1e-1000L), Text("1.00000000000000E-1000")},
      {"%e", One(std::numeric_limits<Extended>::max()), Text("1.18973149535723E+4932")},
      {"%e", One(std::numeric_limits<Extended>::min()), Text("3.36210314311209E-4932")},
      {"%.4e", One(9.9996L), Text("1.000E+001")},
      {"%12.2e|", One(0.5L), Text("    5.0E-001|")},
  });
}

// The precision is the highest number of significant digits, 15 by default, and trailing zeros are
// dropped. Fixed layout lasts while the integer part fits: 1e14 has 15 digits and prints in full,
// 1e15 has 16 and becomes 1E015. For small values the switch lies between 0.0001 and 0.00001.
TEST(GeneralDirective, Layout) {
  ExpectCases({
      {"%2:g", Trial(), Text("0.1")},
      {"%2:g", Red(1), Text("0.00392156862745098")},
      {"%2:g", Red(128), Text("0.501960784313725")},
      {"%2:.3g", Red(128), Text("0.502")},
      {"%2:.0g", Red(254), Text("1")},
      {"%2:g", Red(255), Text("1")},
      {"%2:g", Red(0), Text("0")},
      {"%g", One(0.00001L), Text("1E-005")},
      {"%g", One(0.0001L), Text("0.0001")},
      {"%g", One(1e20L), Text("1E020")},
      {"%g", One(-1.5e20L), Text("-1.5E020")},
      {"%g", One(1e14L), Text("100000000000000")},
      {"%g", One(1e15L), Text("1E015")},
      {"%.3g", One(1234.0L), Text("1.23E003")},
      {"%.4g", One(1234.0L), Text("1234")},
      {"%g", One(1234567.5L), Text("1234567.5")},
      {"%g", One(-0.25L), Text("-0.25")},
      {"%g", One(1e-1000L), Text("1E-1000")},
  });
}

TEST(NumberDirective, ThousandsSeparators) {
  LocaleNumberSettings spaced;
  spaced.thousandSeparator = ' ';
  ExpectCases({{"%n", One(1234567.0L), Text("1 234 567.00")}}, spaced);
  LocaleNumberSettings none;
  // A zero character as separator means no grouping; it must not put a zero byte into the line.
  none.thousandSeparator = '\0';
  ExpectCases({{"%n", One(1234567.0L), Text("1234567.00")}}, none);
  // Digits are grouped in threes from the decimal point and the minus is not counted, so
  // -123456.25 begins with "-123,". Separators count toward the width, and the exponent layout has
  // no groups.
  ExpectCases({
      {"%2:n", Trial(), Text("0.10")},
      {"%2:.3n", Red(128), Text("0.502")},
      {"%.0n", One(123.0L), Text("123")},
      {"%.0n", One(1234.0L), Text("1,234")},
      {"%.1n", One(-123456.25L), Text("-123,456.3")},
      {"%n", One(123456789012345678.0L), Text("123,456,789,012,345,678.00")},
      {"%.4n", One(1e20L), Text("1E0020")},
      {"%12n|", One(1234.5L), Text("    1,234.50|")},
  });
}

TEST(SeparatorSettings, DecimalSeparatorIsRead) {
  LocaleNumberSettings comma;
  comma.decimalSeparator = ',';
  comma.thousandSeparator = '.';
  ExpectCases({{"%2:1.3f %2:e %2:g %n",
                {TemplateArgument::Integer(0), TemplateArgument::Integer(0),
                 TemplateArgument::Floating(0.5L), TemplateArgument::Floating(1234.5L)},
                Text("0,500 5,00000000000000E-001 0,5 1.234,50")}},
              comma);
  // The separator is left out and the digits stay as they are: 0.50 becomes 050.
  LocaleNumberSettings none;
  none.decimalSeparator = '\0';
  ExpectCases({{"%.2f %.2e",
                {TemplateArgument::Floating(0.5L), TemplateArgument::Floating(0.5L)},
                Text("050 50E-001")}},
              none);
}

// The first code lays out values printed without a minus, the second negative ones. The decimals
// apply when the directive has no precision of its own.
LocaleNumberSettings Currency(std::uint8_t format, std::uint8_t negativeFormat,
                              std::uint8_t decimals = 2) {
  LocaleNumberSettings settings;
  settings.currencyString = "Kc";
  settings.currencyFormat = format;
  settings.negativeCurrencyFormat = negativeFormat;
  settings.currencyDecimals = decimals;
  return settings;
}

// Red 128 is about 0.50196: two decimals from the settings give 0.50, none give 1, and ".3" in the
// directive overrides the settings.
TEST(MoneyDirective, ChannelExamples) {
  ExpectCases({{"%2:m", Red(128), Text("0.50 Kc")}}, Currency(3, 0, 2));
  ExpectCases({{"%2:m", Red(128), Text("Kc1")}}, Currency(0, 0, 0));
  ExpectCases({{"%2:.3m", Red(128), Text("0.502Kc")}}, Currency(1, 0, 0));
}

// The position in the list is the format code. Codes 4 and 5 lie past the four known layouts and
// fall back to layout 3.
TEST(MoneyDirective, EveryPositiveFormat) {
  const std::vector<std::string> expected = {"Kc1,234.50",  "1,234.50Kc",  "Kc 1,234.50",
                                             "1,234.50 Kc", "1,234.50 Kc", "1,234.50 Kc"};
  for (std::size_t format = 0; format < expected.size(); ++format) {
    ExpectCases({{"%m", One(1234.5L), Text(expected[format])}},
                Currency(static_cast<std::uint8_t>(format), 0));
  }
  // A negative value that prints as zero takes the positive pattern.
  ExpectCases({{"%m", One(-0.001L), Text("Kc0.00")}}, Currency(0, 1));
}

TEST(MoneyDirective, EveryNegativeFormat) {
  // Entry n belongs to code n, and the positive code stays 0 because it has no influence here. The
  // last two entries check the fallback to layout 15 for codes beyond it.
  const std::vector<std::string> expected = {
      "(Kc1.50)", "-Kc1.50",  "Kc-1.50",   "Kc1.50-",   "(1.50Kc)",  "-1.50Kc",
      "1.50-Kc",  "1.50Kc-",  "-1.50 Kc",  "-Kc 1.50",  "1.50 Kc-",  "Kc 1.50-",
      "Kc -1.50", "1.50- Kc", "(Kc 1.50)", "(1.50 Kc)", "(1.50 Kc)", "(1.50 Kc)"};
  for (std::size_t format = 0; format < expected.size(); ++format) {
    // Index 17 is sent as 255, the largest value of the 8-bit field, so the fallback is tested at
    // both ends.
    const std::uint8_t negativeFormat = static_cast<std::uint8_t>(format == 17 ? 255 : format);
    ExpectCases({{"%m", One(-1.5L), Text(expected[format])}}, Currency(0, negativeFormat));
  }
}

// Decimals from the settings are capped at 18, so 25 gives 18, unlike a "%f" precision above 18,
// which falls back to two. The width counts the finished text: "(Kc1.50)" has eight characters and
// gets two blanks in "%10m".
TEST(MoneyDirective, DecimalsWidthAndLargeValues) {
  ExpectCases({{"%m", One(0.5L), Text("Kc0.500000000000000000")}}, Currency(0, 0, 25));
  ExpectCases({{"%.1m", One(0.25L), Text("Kc0.3")}}, Currency(0, 0, 4));
  ExpectCases({{"%10m|%-9m|",
                {TemplateArgument::Floating(-1.5L), TemplateArgument::Floating(1.5L)},
                Text("  (Kc1.50)|Kc1.50   |")}},
              Currency(0, 0));
  // Beyond 18 integer digits: the exponent layout without currency string.
  ExpectCases({{"%m|%m",
                {TemplateArgument::Floating(1e20L), TemplateArgument::Floating(-1e20L)},
                Text("1E20|-1E20")}},
              Currency(0, 0));
  // The symbol is set directly, so the 255-character limit on a locale's answer does not apply,
  // and the line must hold the full 300.
  LocaleNumberSettings longCurrency = Currency(2, 0);
  longCurrency.currencyString = std::string(300, 'c');
  ExpectCases({{"%m", One(1.0L), Text(std::string(300, 'c') + " 1.00")}}, longCurrency);
}

// The limit applies to the line as a whole: two widths of 10000000 add up to 20000000 and fail.
TEST(LineLength, HugeWidthIsAnOrderlyOutOfMemoryFailure) {
  ExpectCases({
      {"%4000000000d", Trial(), OutOfMemory()},
      {"%4294967295d", Trial(), OutOfMemory()},
      {"%2:-4000000000.3f", Red(3), OutOfMemory()},
      {"%*d", Pixel(-1, 0), OutOfMemory()},  // a negative width is a large unsigned one
      {"%4000000000m", One(1.0L), OutOfMemory()},
      // Each directive alone fits; together they do not.
      {"%10000000d%10000000d", Trial(), OutOfMemory()},
  });
  // The limit itself is still allowed: a width of kMaxLineLength gives that many characters, the
  // last being the "0". This row catches a check that is off by one.
  ExpectCases({{"%" + std::to_string(kMaxLineLength) + "d", Trial(),
                Text(std::string(kMaxLineLength - 1, ' ') + "0")}});
}

TEST(LineLength, LongLinesAreComplete) {
  // No cut at any internal buffer size: 5000 characters of text plus a directive.
  const std::string text(5000, 'a');
  // The 5000 characters of the directive lie between two runs of text, 15000 in total, so a loss
  // at either join would show.
  ExpectCases(
      {{text + "%1:5000d" + text, Trial(), Text(text + std::string(4999, ' ') + "1" + text)}});
}

// One constant template serves two pixels: nothing may carry over from the first call, and the
// text goes after what the string already holds. Line breaks are left to the caller.
TEST(LineTemplate, ReusableAndAppends) {
  const LineTemplate line(kDefaultTemplate);
  std::string out = "x\n";
  const LocaleNumberSettings settings;
  const Arguments5 first = PixelArguments(1, 2, 0, 51, 255);
  const Arguments5 second = PixelArguments(3, 4, 255, 0, 51);
  line.AppendTo(out, first, settings);
  out += '\n';
  line.AppendTo(out, second, settings);
  EXPECT_EQ(out, "x\n1 2 0.000 0.200 1.000\n3 4 1.000 0.000 0.200");
  // A "*" is reported whether it stands as width, precision or index.
  EXPECT_FALSE(line.HasStar());
  EXPECT_TRUE(LineTemplate("%*d").HasStar());
  EXPECT_TRUE(LineTemplate("%.*f").HasStar());
  EXPECT_TRUE(LineTemplate("%*:d").HasStar());
}

// The settings are read at the call, so changing the separator in between changes the next result.
TEST(FormatTemplate, UsesTheGivenSettings) {
  const Arguments5 trial = TrialArguments();
  LocaleNumberSettings settings;
  settings.decimalSeparator = '.';
  EXPECT_EQ(FormatTemplate(kDefaultTemplate, trial, settings), "0 1 0.100 0.200 0.300");
  settings.decimalSeparator = ',';
  EXPECT_EQ(FormatTemplate("%2:f", trial, settings), "0,10");
  EXPECT_FAILURE(FormatTemplate("%5:d", trial, settings), FailureClass::EConvertError,
                 "No argument for format '%5:d'");
}

}  // namespace
}  // namespace mozaikator::testing
