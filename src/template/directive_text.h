// The conversions of single directives (d, u, x, e, f, g, n, m) into text, with the width
// rule; shared by the general formatter and the pixel line formatter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/extended.h"

namespace mozaikator {

struct LocaleNumberSettings;

// A precision as the directive gives it: kNoPrecision, or the value as an unsigned 32-bit
// number (a "*" precision taken from a negative argument is therefore a large one).
inline constexpr std::int64_t kNoPrecision = -1;

inline bool IsIntegerLetter(char type) { return type == 'd' || type == 'u' || type == 'x'; }
inline bool IsFloatingLetter(char type) {
  return type == 'e' || type == 'f' || type == 'g' || type == 'n' || type == 'm';
}

// Digit pairs "00" .. "99" for writing two decimal digits per division.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of `value` so that they end just before `end`; returns where
// they begin.
inline char* WriteDecimalBackward(char* end, std::uint32_t value) {
  while (value >= 100) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// The longest text IntegerText writes: a sign and sixteen digits.
inline constexpr std::size_t kMaxIntegerText = 17;

// The text of d, u or x (`type` in lower case) for `value`, without width; returns its length.
// `buffer` holds at least kMaxIntegerText characters.
std::size_t IntegerText(char* buffer, char type, std::int32_t value, std::int64_t precision);

// Appends the text of d, u or x with the width rule applied.
void AppendIntegerDirective(std::string& out, std::size_t lineStart, char type,
                            std::int32_t value, std::int64_t precision, std::uint32_t width,
                            bool leftJustify);

// Appends the text of e, f, g, n or m (`type` in lower case) with the width rule applied.
void AppendFloatingDirective(std::string& out, std::size_t lineStart, char type, Extended value,
                             std::int64_t precision, std::uint32_t width, bool leftJustify,
                             const LocaleNumberSettings& settings);

// Fails with the out-of-memory failure when `extra` more characters would make the line that
// began at `lineStart` longer than kMaxLineLength.
void EnsureLineRoom(const std::string& out, std::size_t lineStart, std::size_t extra);

}  // namespace mozaikator
