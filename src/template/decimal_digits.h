// The decimal digits of an extended value, as every floating-point directive (e, f, g, n, m)
// sees them: at most 18 significant digits obtained by scaling with powers of ten in extended
// arithmetic, then cut to the digits the directive asks for.
//
// The scaling is part of the observable result (the last of 18 digits depends on how the
// value was scaled), so the arithmetic here must be exactly: one extended multiplication or
// division per table factor, each rounded on its own, no fused or reordered operations.
#pragma once

#include <array>
#include <cstdint>

#include "platform/extended.h"

namespace mozaikator {

inline constexpr int kMaxDecimalDigits = 18;
// `decimals` value for e and g, which round to a number of significant digits only.
inline constexpr int kUnlimitedDecimals = 1 << 20;

struct DecimalDigits {
  enum class Special : std::uint8_t { kNone, kInfinity, kNotANumber };

  // |value| = 0.d1 d2 ... d(count) x 10^exponent; no trailing "0" digit; count 0 is zero.
  std::array<char, kMaxDecimalDigits> digits{};  // ASCII '0'..'9'
  int count = 0;
  int exponent = 0;
  bool negative = false;             // only when at least one digit remains
  Special special = Special::kNone;  // infinity carries its sign in `negative`
};

// `significant` (1..18) limits the significant digits; `decimals` (>= 0, or
// kUnlimitedDecimals) limits the digits after the decimal point.  The last retained digit is
// rounded half away from zero, judged on the 18-digit string of the scaled value.
DecimalDigits GenerateDecimalDigits(Extended value, int significant, int decimals);

// The scaling tables: each power of ten rounded to the nearest extended value.
// kPowersOfTen[i] = 10^i, kPowersOfTen32[i] = 10^(32*i), kPowersOfTen512[i] = 10^(512*i).
extern const std::array<Extended, 32> kPowersOfTen;
extern const std::array<Extended, 16> kPowersOfTen32;
extern const std::array<Extended, 10> kPowersOfTen512;

// The raw fields of an extended value (x86 80-bit layout).
struct ExtendedFields {
  std::uint64_t significand;    // explicit leading bit in bit 63
  std::uint16_t exponentField;  // biased by 16383; 0 and 0x7FFF are special
  bool negative;
};
ExtendedFields FieldsOf(Extended value);

}  // namespace mozaikator
