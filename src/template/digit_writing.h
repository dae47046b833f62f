// Writing decimal digits two at a time, for the integer directives and the digit generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mozaikator {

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

// Writes `value` (below 10^9) as exactly nine digits, with leading zeros.
inline void WriteNineDigits(char* out, std::uint32_t value) {
  for (int i = 7; i >= 1; i -= 2) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    std::memcpy(out + i, kDigitPairs + 2 * pair, 2);
  }
  out[0] = static_cast<char>('0' + value);
}

// How many decimal digits `value` has (1 for zero).
inline std::size_t DecimalDigitCount(std::uint32_t value) {
  std::size_t count = 1;
  while (value >= 10000) {
    value /= 10000;
    count += 4;
  }
  if (value >= 1000) return count + 3;
  if (value >= 100) return count + 2;
  if (value >= 10) return count + 1;
  return count;
}

// Writes `value` in decimal at `p`, with "-" in front when negative; returns the end.
inline char* WriteSignedDecimal(char* p, std::int32_t value) {
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  const std::size_t count = DecimalDigitCount(magnitude);
  WriteDecimalBackward(p + count, magnitude);
  return p + count;
}

}  // namespace mozaikator
