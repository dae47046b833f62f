// Exact integer models used by the template tests to check the formatter's floating-point
// path without trusting the processor: a software extended value (64-bit significand, every
// operation rounded to nearest, ties to even) and a small unsigned big integer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/extended.h"
#include "template/decimal_digits.h"

namespace mozaikator::testing {

// value = significand x 2^exponent; significand has bit 63 set.
struct SoftExtended {
  std::uint64_t significand;
  int exponent;
};

// Unsigned big integer, little-endian 32-bit limbs (no 128-bit type: the tests also build for
// 32-bit targets).
class BigUnsigned {
 public:
  explicit BigUnsigned(std::uint64_t value = 0) {
    while (value != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(value));
      value >>= 32;
    }
  }

  static BigUnsigned Product(std::uint64_t a, std::uint64_t b) {
    BigUnsigned low(a);
    low.MultiplyBy(static_cast<std::uint32_t>(b));
    BigUnsigned high(a);
    high.MultiplyBy(static_cast<std::uint32_t>(b >> 32));
    high.limbs_.insert(high.limbs_.begin(), 0u);  // x 2^32
    low.Add(high);
    return low;
  }

  // (a x 2^shift) / divisor by long division, one bit at a time; `inexact` tells whether a
  // remainder was left.
  static BigUnsigned Quotient(std::uint64_t a, int shift, std::uint64_t divisor, bool& inexact) {
    BigUnsigned quotient;
    std::uint64_t remainder = 0;
    for (int bit = 63 + shift; bit >= 0; --bit) {
      const bool carry = (remainder >> 63) != 0;
      const bool next = bit >= shift && ((a >> (bit - shift)) & 1u) != 0;
      remainder = (remainder << 1) | (next ? 1u : 0u);
      if (carry || remainder >= divisor) {
        remainder -= divisor;  // exact modulo 2^64: the true difference is below the divisor
        quotient.SetBit(bit);
      }
    }
    inexact = remainder != 0;
    return quotient;
  }

  void MultiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    Trim();
  }

  int BitLength() const {
    if (limbs_.empty()) return 0;
    int bits = static_cast<int>(limbs_.size() - 1) * 32;
    for (std::uint32_t top = limbs_.back(); top != 0; top >>= 1) ++bits;
    return bits;
  }

  bool Bit(int index) const {
    const std::size_t limb = static_cast<std::size_t>(index) / 32;
    return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1u) != 0;
  }

 private:
  void SetBit(int index) {
    const std::size_t limb = static_cast<std::size_t>(index) / 32;
    if (limbs_.size() <= limb) limbs_.resize(limb + 1, 0u);
    limbs_[limb] |= 1u << (index % 32);
  }

  void Add(const BigUnsigned& other) {
    if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0u);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t sum =
          std::uint64_t{limbs_[i]} + (i < other.limbs_.size() ? other.limbs_[i] : 0u) + carry;
      limbs_[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    Trim();
  }

  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

// Rounds `exact` x 2^exponent (plus a positive amount below one unit of its last bit when
// `sticky`) to a 64-bit significand, ties to even.
inline SoftExtended Round(const BigUnsigned& exact, int exponent, bool sticky = false) {
  const int bits = exact.BitLength();
  const int lowest = bits > 64 ? bits - 64 : 0;
  std::uint64_t kept = 0;
  for (int i = bits - 1; i >= lowest; --i) kept = (kept << 1) | (exact.Bit(i) ? 1u : 0u);
  if (bits <= 64) {
    // Callers keep at least 65 bits whenever something is lost.
    return {kept << (64 - bits), exponent - (64 - bits)};
  }
  const bool half = exact.Bit(lowest - 1);
  bool below = sticky;
  for (int i = 0; i < lowest - 1 && !below; ++i) below = exact.Bit(i);
  int resultExponent = exponent + lowest;
  if (half && (below || (kept & 1u) != 0)) {
    ++kept;
    if (kept == 0) {  // carried out of 64 bits
      kept = std::uint64_t{1} << 63;
      ++resultExponent;
    }
  }
  return {kept, resultExponent};
}

inline SoftExtended FromExtended(Extended value) {
  const ExtendedFields fields = FieldsOf(value);
  return {fields.significand, static_cast<int>(fields.exponentField) - 16383 - 63};
}

inline SoftExtended Multiply(SoftExtended a, SoftExtended b) {
  return Round(BigUnsigned::Product(a.significand, b.significand), a.exponent + b.exponent);
}

inline SoftExtended Divide(SoftExtended a, SoftExtended b) {
  // a x 2^65 / b has 65 or 66 bits: enough for the rounding bit, the rest is in `inexact`.
  bool inexact = false;
  const BigUnsigned quotient = BigUnsigned::Quotient(a.significand, 65, b.significand, inexact);
  return Round(quotient, a.exponent - b.exponent - 65, inexact);
}

// Rounds to an integer, ties to even (the value is known to be below 2^64).
inline std::uint64_t RoundToInteger(SoftExtended value) {
  if (value.exponent >= 0) return value.significand << value.exponent;
  const int shift = -value.exponent;
  if (shift > 64) return 0;
  const std::uint64_t kept = shift == 64 ? 0 : value.significand >> shift;
  const std::uint64_t rest =
      shift == 64 ? value.significand : value.significand & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool up = rest > half || (rest == half && (kept & 1u) != 0);
  return kept + (up ? 1u : 0u);
}

// The formatter's scaled 18-digit integer and decimal exponent for `value` (finite, normal),
// computed with the software model: |value| = digits x 10^(exponent - 18).
struct ScaledDigits {
  std::uint64_t digits;
  int exponent;
};

inline ScaledDigits ModelScaledDigits(Extended value) {
  const ExtendedFields fields = FieldsOf(value);
  const int binaryExponent = static_cast<int>(fields.exponentField) - 16383;
  int exponent = ((binaryExponent * 19728) >> 16) + 1;
  const int n = 18 - exponent;
  const int magnitude = n < 0 ? -n : n;
  SoftExtended scaled = FromExtended(value);
  auto apply = [&](Extended factor) {
    scaled = n >= 0 ? Multiply(scaled, FromExtended(factor)) : Divide(scaled, FromExtended(factor));
  };
  apply(kPowersOfTen[static_cast<std::size_t>(magnitude % 32)]);
  if ((magnitude / 32) % 16 != 0)
    apply(kPowersOfTen32[static_cast<std::size_t>((magnitude / 32) % 16)]);
  if (magnitude / 512 != 0) apply(kPowersOfTen512[static_cast<std::size_t>(magnitude / 512)]);
  std::uint64_t integer = RoundToInteger(scaled);
  if (integer >= 1000000000000000000u) {
    const std::uint64_t tenth = integer / 10;
    const std::uint64_t rest = integer % 10;
    integer = tenth + ((rest > 5 || (rest == 5 && (tenth & 1) != 0)) ? 1 : 0);
    ++exponent;
  }
  return {integer, exponent};
}

inline std::uint64_t PowerOfTen(int n) {
  std::uint64_t result = 1;
  for (int i = 0; i < n; ++i) result *= 10;
  return result;
}

// Divides by 10^n, rounding half up.
inline std::uint64_t DivideRoundingHalfUp(std::uint64_t value, int n) {
  if (n == 0) return value;
  if (n > 19) return 0;
  const std::uint64_t divisor = PowerOfTen(n);
  return value / divisor + (value % divisor >= divisor / 2 ? 1 : 0);
}

// The f text of a value whose scaled digits are `scaled`, with `decimals` decimals, written
// by integer arithmetic alone: the 18-digit integer rounded half up at the last decimal.
inline std::string ModelFixedText(ScaledDigits scaled, int decimals, bool negative) {
  const int shift = 18 - scaled.exponent - decimals;
  std::string units;  // the value in units of 10^-decimals
  if (shift <= 0) {
    units = std::to_string(scaled.digits) + std::string(static_cast<std::size_t>(-shift), '0');
  } else {
    units = std::to_string(DivideRoundingHalfUp(scaled.digits, shift));
  }
  const bool zero = units.find_first_not_of('0') == std::string::npos;
  const std::size_t width = static_cast<std::size_t>(decimals) + 1;
  if (units.size() < width) units = std::string(width - units.size(), '0') + units;
  const std::size_t point = units.size() - static_cast<std::size_t>(decimals);
  std::string text = negative && !zero ? "-" : "";
  text += units.substr(0, point);
  if (decimals > 0) {
    text += '.';
    text += units.substr(point);
  }
  return text;
}

// The e text with `significant` digits, written by integer arithmetic alone.
inline std::string ModelScientificText(ScaledDigits scaled, int significant, bool negative) {
  std::uint64_t mantissa = DivideRoundingHalfUp(scaled.digits, 18 - significant);
  int exponent = scaled.exponent - 1;
  if (mantissa == PowerOfTen(significant)) {
    mantissa /= 10;
    ++exponent;
  }
  const std::string digits = std::to_string(mantissa);
  const std::string exponentDigits = std::to_string(exponent < 0 ? -exponent : exponent);
  std::string text = negative ? "-" : "";
  text.append(static_cast<std::size_t>(significant) - digits.size(), '0');  // a leading zero
  text += digits;
  text.insert(text.size() - static_cast<std::size_t>(significant) + 1, 1, '.');
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  if (exponentDigits.size() < 3) text.append(3 - exponentDigits.size(), '0');
  text += exponentDigits;
  return text;
}

}  // namespace mozaikator::testing
