/*
 * Turns the value of one format directive into text and appends it, padded to its width, to the
 * line that starts at `lineStart` in `out`. Integers are written straight from their bits.
 * Floating values first become decimal digits (GenerateDecimalDigits), and a layout writer chosen
 * by the directive's type then spells these out. The writers take a cursor into a stack buffer and
 * return it advanced; they check no bounds, so the buffer sizes rest on the limits put on the
 * precision beforehand. Text reaches `out` through AppendPadded, which checks the line's length
 * before it grows the string.
 */
#include "template/directive_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/failure.h"
#include "template/decimal_digits.h"
#include "template/format.h"
#include "template/locale_settings.h"

namespace mozaikator {

namespace {

constexpr int kDefaultDecimals = 2;         // f, n
constexpr int kDefaultSignificant = 15;     // e, g
constexpr int kMinSignificant = 2;          // e, g: precision 0 and 1 act as 2
constexpr int kExponentDigits = 3;          // e, g: at least three exponent digits
constexpr int kMaxFixedExponentDigits = 4;  // f, n, m beyond 18 integer digits

// The precision when it lies in 0..limit, else `fallback`.
int PrecisionOr(std::int64_t precision, int limit, int fallback) {
  // The precision is compared as 64 bits before the cast, so a huge one falls back instead of
  // being cut to a small number. A negative one falls back too.
  return precision >= 0 && precision <= limit ? static_cast<int>(precision) : fallback;
}

void AppendPadded(std::string& out, std::size_t lineStart, std::string_view text,
                  std::uint32_t width, bool leftJustify) {
  const std::size_t length = std::max<std::size_t>(width, text.size());
  // Checked before the resize: when this throws, `out` is unchanged.
  EnsureLineRoom(out, lineStart, length);
  const std::size_t end = out.size();
  out.resize(end + length);
  WritePadded(out.data() + end, text, width, leftJustify);
}

// Positions outside the kept digits read as "0", which supplies both the zeros after the decimal
// point and the trailing ones. For 0.05 the digits are "5" with exponent -1, so two decimals read
// positions -1 and 0 and give "05".
char DigitAt(const DecimalDigits& digits, int position) {
  return position >= 0 && position < digits.count
             ? digits.digits[static_cast<std::size_t>(position)]
             : '0';
}

// A zero character means no separator: 1.5 is then written "15".
char* WriteSeparator(char* p, char separator) {
  if (separator != '\0') *p++ = separator;
  return p;
}

// The exponent's digits, filled with "0" on the left up to `minDigits`.
char* WriteExponentDigits(char* p, int exponent, int minDigits) {
  char scratch[12];
  char* end = scratch + sizeof scratch;
  char* begin =
      WriteDecimalBackward(end, static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent));
  // With `minDigits` 0 nothing is filled, yet an exponent of 0 still gives one "0", as
  // WriteDecimalBackward writes at least one digit.
  for (int fill = minDigits - static_cast<int>(end - begin); fill > 0; --fill) *p++ = '0';
  std::memcpy(p, begin, static_cast<std::size_t>(end - begin));
  return p + (end - begin);
}

// NAN has no sign, because GenerateDecimalDigits sets `negative` for infinity but not for a NaN.
char* WriteSpecial(char* p, const DecimalDigits& digits) {
  const std::string_view text = digits.special == DecimalDigits::Special::kNotANumber ? "NAN"
                                : digits.negative                                     ? "-INF"
                                                                                      : "INF";
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// The g exponent layout: first digit, the others after the separator, "E", "-" only for a
// negative exponent, then the exponent.  Writes the sign too.
char* WriteGeneralExponent(char* p, const DecimalDigits& digits, int minExponentDigits,
                           char decimalSeparator) {
  if (digits.negative) *p++ = '-';
  *p++ = DigitAt(digits, 0);
  if (digits.count > 1) {
    p = WriteSeparator(p, decimalSeparator);
    for (int i = 1; i < digits.count; ++i) *p++ = DigitAt(digits, i);
  }
  *p++ = 'E';
  // The digits stand for 0.d1d2..., while this layout shows d1.d2..., hence one less: 1.5 x 10^20
  // has digits "15" and exponent 21 and is written "1.5E20".
  const int exponent = digits.exponent - 1;
  if (exponent < 0) *p++ = '-';
  return WriteExponentDigits(p, exponent, minExponentDigits);
}

char* WriteScientific(char* p, const DecimalDigits& digits, int significant,
                      char decimalSeparator) {
  if (digits.negative) *p++ = '-';
  *p++ = DigitAt(digits, 0);
  p = WriteSeparator(p, decimalSeparator);
  // Runs to `significant`, not to the digit count, so trailing zeros stay: 1.5 with three
  // significant digits is "1.50E+000".
  for (int i = 1; i < significant; ++i) *p++ = DigitAt(digits, i);
  *p++ = 'E';
  // Zero has exponent 0, and taking one off would print it as E-001.
  const int exponent = digits.count == 0 ? 0 : digits.exponent - 1;
  *p++ = exponent < 0 ? '-' : '+';
  return WriteExponentDigits(p, exponent, kExponentDigits);
}

char* WriteGeneral(char* p, const DecimalDigits& digits, int significant, char decimalSeparator) {
  const int exponent = digits.exponent;
  // With 15 significant digits, 10^14 (exponent 15) is still written out and 10^15 (exponent 16)
  // becomes "1E015"; 0.0001 (exponent -3) stays as it is and 0.00001 becomes "1E-005".
  if (exponent > significant || exponent < -3) {
    return WriteGeneralExponent(p, digits, kExponentDigits, decimalSeparator);
  }
  if (digits.negative) *p++ = '-';
  if (exponent <= 0) {
    *p++ = '0';
    // Zero has no digits and ends as a plain "0", without a separator.
    if (digits.count > 0) {
      p = WriteSeparator(p, decimalSeparator);
      for (int i = exponent; i < 0; ++i) *p++ = '0';
      for (int i = 0; i < digits.count; ++i) *p++ = DigitAt(digits, i);
    }
    return p;
  }
  // The integer part may be longer than the kept digits: 1200 has digits "12" and exponent 4, and
  // DigitAt fills the last two places.
  for (int i = 0; i < exponent; ++i) *p++ = DigitAt(digits, i);
  if (digits.count > exponent) {
    p = WriteSeparator(p, decimalSeparator);
    for (int i = exponent; i < digits.count; ++i) *p++ = DigitAt(digits, i);
  }
  return p;
}

// The fixed layout without sign: integer part (with thousands separators when
// `thousandSeparator` is not zero), then the decimals.  The exponent is at most 18.
char* WriteFixedMagnitude(char* p, const DecimalDigits& digits, int decimals,
                          char thousandSeparator, char decimalSeparator) {
  const int exponent = digits.exponent;
  if (exponent <= 0) {
    *p++ = '0';
  } else {
    for (int i = 0; i < exponent; ++i) {
      // `exponent - i` is the number of integer digits still to come. For 1234567 it is 6 at i = 1
      // and 3 at i = 4, giving 1,234,567; `i > 0` keeps a separator from leading a number such as
      // 123.
      if (thousandSeparator != '\0' && i > 0 && (exponent - i) % 3 == 0) {
        *p++ = thousandSeparator;
      }
      *p++ = DigitAt(digits, i);
    }
  }
  if (decimals > 0) {
    p = WriteSeparator(p, decimalSeparator);
    for (int i = 0; i < decimals; ++i) *p++ = DigitAt(digits, exponent + i);
  }
  return p;
}

// f, n and m write values with more than 18 integer digits in the g exponent layout; the
// exponent then has at least as many digits as the decimals, when these are 4 or less.
bool BeyondFixed(const DecimalDigits& digits) { return digits.exponent > kMaxDecimalDigits; }
// 0 means no filling: 10^20 is "1E0020" with four decimals but "1E20" with five.
int FixedExponentDigits(int decimals) { return decimals <= kMaxFixedExponentDigits ? decimals : 0; }

// Money patterns: 'C' the currency string, 'N' the number part, other characters as they are.
constexpr std::array<std::string_view, 4> kPositiveCurrencyPatterns = {"CN", "NC", "C N", "N C"};
// The locale's format number indexes this table, so the order of the entries matters. With "$" and
// 5.00, entry 0 gives "($5.00)" and entry 8 "-5.00 $".
constexpr std::array<std::string_view, 16> kNegativeCurrencyPatterns = {
    "(CN)", "-CN",  "C-N",  "CN-",  "(NC)", "-NC",  "N-C",   "NC-",
    "-N C", "-C N", "N C-", "C N-", "C -N", "N- C", "(C N)", "(N C)",
};

// `number` must come without a sign, since the pattern places it. A format number past the end of
// its table uses the last entry.
void AppendMoney(std::string& out, std::size_t lineStart, std::string_view number, bool negative,
                 std::uint32_t width, bool leftJustify, const LocaleNumberSettings& settings) {
  const std::string_view pattern =
      negative ? kNegativeCurrencyPatterns[std::min<std::size_t>(
                     settings.negativeCurrencyFormat, kNegativeCurrencyPatterns.size() - 1)]
               : kPositiveCurrencyPatterns[std::min<std::size_t>(
                     settings.currencyFormat, kPositiveCurrencyPatterns.size() - 1)];
  const std::string_view currency = settings.currencyString;
  std::size_t length = 0;
  for (char piece : pattern) {
    length += piece == 'C' ? currency.size() : piece == 'N' ? number.size() : 1;
  }
  // Refuses an overlong result before `money` is allocated; AppendPadded checks again with the
  // width included.
  EnsureLineRoom(out, lineStart, length);
  std::string money;
  money.reserve(length);
  for (char piece : pattern) {
    if (piece == 'C') {
      money.append(currency);
    } else if (piece == 'N') {
      money.append(number);
    } else {
      money.push_back(piece);
    }
  }
  AppendPadded(out, lineStart, money, width, leftJustify);
}

}  // namespace

void EnsureLineRoom(const std::string& out, std::size_t lineStart, std::size_t extra) {
  // `extra` is tested first so that the subtraction cannot wrap around. `lineStart` must not lie
  // beyond the end of `out`. A line may reach exactly kMaxLineLength.
  if (extra > kMaxLineLength || out.size() - lineStart > kMaxLineLength - extra) {
    throw Failure::OutOfMemory();
  }
}

// Returns the length and writes no terminating zero. Types "x" and "u" take the value's bits as
// unsigned, so -1 gives FFFFFFFF and 4294967295; other types are signed decimal.
std::size_t IntegerText(char* buffer, char type, std::int32_t value, std::int64_t precision) {
  char scratch[12];
  char* const end = scratch + sizeof scratch;
  char* begin;
  bool negative = false;
  if (type == 'x') {
    std::uint32_t pattern = static_cast<std::uint32_t>(value);
    begin = end;
    // The test comes last so that 0 still gives one digit.
    do {
      *--begin = "0123456789ABCDEF"[pattern & 0xFu];
      pattern >>= 4;
    } while (pattern != 0);
  } else if (type == 'u') {
    begin = WriteDecimalBackward(end, static_cast<std::uint32_t>(value));
  } else {
    negative = value < 0;
    // Negated as unsigned because -2147483648 has no positive 32-bit counterpart; this way its
    // magnitude is 2147483648.
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    begin = WriteDecimalBackward(end, magnitude);
  }
  const std::size_t digitCount = static_cast<std::size_t>(end - begin);
  // The precision counts digits without the sign: -5 with precision 3 is "-005". An absent or too
  // large precision adds no zeros.
  const std::size_t minDigits =
      static_cast<std::size_t>(PrecisionOr(precision, static_cast<int>(kMaxFillDigits), 0));
  char* p = buffer;
  if (negative) *p++ = '-';
  if (minDigits > digitCount) {
    std::memset(p, '0', minDigits - digitCount);
    p += minDigits - digitCount;
  }
  std::memcpy(p, begin, digitCount);
  return static_cast<std::size_t>(p + digitCount - buffer);
}

void AppendIntegerDirective(std::string& out, std::size_t lineStart, char type, std::int32_t value,
                            std::int64_t precision, std::uint32_t width, bool leftJustify) {
  char buffer[kMaxIntegerText];
  const std::size_t length = IntegerText(buffer, type, value, precision);
  AppendPadded(out, lineStart, std::string_view(buffer, length), width, leftJustify);
}

void AppendFloatingDirective(std::string& out, std::size_t lineStart, char type, Extended value,
                             std::int64_t precision, std::uint32_t width, bool leftJustify,
                             const LocaleNumberSettings& settings) {
  // Longest text: sign, 18 integer digits with 5 thousands separators, separator, 18 decimals.
  char buffer[64];
  char* p = buffer;
  const char decimalSeparator = settings.decimalSeparator;
  if (type == 'e' || type == 'g') {
    const int significant =
        std::max(PrecisionOr(precision, kMaxDecimalDigits, kDefaultSignificant), kMinSignificant);
    const DecimalDigits digits = GenerateDecimalDigits(value, significant, kUnlimitedDecimals);
    if (digits.special != DecimalDigits::Special::kNone) {
      p = WriteSpecial(p, digits);
    } else if (type == 'e') {
      p = WriteScientific(p, digits, significant, decimalSeparator);
    } else {
      p = WriteGeneral(p, digits, significant, decimalSeparator);
    }
    AppendPadded(out, lineStart, std::string_view(buffer, static_cast<std::size_t>(p - buffer)),
                 width, leftJustify);
    return;
  }

  // A money directive without a usable precision takes the locale's decimals, capped at 18 because
  // `buffer` is sized for no more.
  const int decimals =
      type == 'm' ? PrecisionOr(precision, kMaxDecimalDigits,
                                std::min<int>(settings.currencyDecimals, kMaxDecimalDigits))
                  : PrecisionOr(precision, kMaxDecimalDigits, kDefaultDecimals);
  // Rounding happens here, so the writers only copy digits: 0.125 with two decimals arrives as
  // "13" with exponent 0.
  const DecimalDigits digits = GenerateDecimalDigits(value, kMaxDecimalDigits, decimals);
  if (digits.special != DecimalDigits::Special::kNone) {
    p = WriteSpecial(p, digits);
  } else if (BeyondFixed(digits)) {
    // Money takes this path too, and then appears without currency string or thousands separators,
    // as do NAN and INF.
    p = WriteGeneralExponent(p, digits, FixedExponentDigits(decimals), decimalSeparator);
  } else if (type == 'm') {
    p = WriteFixedMagnitude(p, digits, decimals, settings.thousandSeparator, decimalSeparator);
    AppendMoney(out, lineStart, std::string_view(buffer, static_cast<std::size_t>(p - buffer)),
                digits.negative, width, leftJustify, settings);
    return;
  } else {
    // A value that rounds to zero has lost its sign: -0.001 with two decimals is "0.00".
    if (digits.negative) *p++ = '-';
    p = WriteFixedMagnitude(p, digits, decimals, type == 'n' ? settings.thousandSeparator : '\0',
                            decimalSeparator);
  }
  AppendPadded(out, lineStart, std::string_view(buffer, static_cast<std::size_t>(p - buffer)),
               width, leftJustify);
}

}  // namespace mozaikator
