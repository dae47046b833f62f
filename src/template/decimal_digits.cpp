#include "template/decimal_digits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "template/digit_writing.h"

namespace mozaikator {

// Decimal literals with the L suffix are converted by the compiler with correct rounding to
// the nearest extended value (10^0..10^27 are exact); the tests check every entry against
// exact integer arithmetic.
const std::array<Extended, 32> kPowersOfTen = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L,
    1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L,
    1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L,
};
const std::array<Extended, 16> kPowersOfTen32 = {
    1e0L,   1e32L,  1e64L,  1e96L,  1e128L, 1e160L, 1e192L, 1e224L,
    1e256L, 1e288L, 1e320L, 1e352L, 1e384L, 1e416L, 1e448L, 1e480L,
};
const std::array<Extended, 10> kPowersOfTen512 = {
    1e0L, 1e512L, 1e1024L, 1e1536L, 1e2048L, 1e2560L, 1e3072L, 1e3584L, 1e4096L, 1e4608L,
};

ExtendedFields FieldsOf(Extended value) {
  unsigned char bytes[sizeof(Extended)];
  std::memcpy(bytes, &value, sizeof bytes);
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, bytes, sizeof significand);
  std::memcpy(&signAndExponent, bytes + sizeof significand, sizeof signAndExponent);
  return {significand, static_cast<std::uint16_t>(signAndExponent & 0x7FFFu),
          (signAndExponent & 0x8000u) != 0};
}

namespace {

constexpr int kExponentBias = 16383;
constexpr std::uint16_t kSpecialExponent = 0x7FFF;
constexpr std::uint64_t kLeadingBit = std::uint64_t{1} << 63;

// |value| x 10^n, one rounded operation per table factor, in the fixed order
// 10^(n mod 32), 10^(32 x ((n div 32) mod 16)), 10^(512 x (n div 512)).
Extended ScaleByPowerOfTen(Extended value, int n) {
  const unsigned magnitude = n < 0 ? static_cast<unsigned>(-n) : static_cast<unsigned>(n);
  const unsigned small = magnitude % 32;
  const unsigned middle = (magnitude / 32) % 16;
  const unsigned large = magnitude / 512;
  if (n >= 0) {
    value *= kPowersOfTen[small];
    if (middle != 0) value *= kPowersOfTen32[middle];
    if (large != 0) value *= kPowersOfTen512[large];
  } else {
    value /= kPowersOfTen[small];
    if (middle != 0) value /= kPowersOfTen32[middle];
    if (large != 0) value /= kPowersOfTen512[large];
  }
  return value;
}

void DropTrailingZeros(DecimalDigits& result) {
  while (result.count > 0 && result.digits[static_cast<std::size_t>(result.count - 1)] == '0') {
    --result.count;
  }
}

}  // namespace

DecimalDigits GenerateDecimalDigits(Extended value, int significant, int decimals) {
  DecimalDigits result;
  const ExtendedFields fields = FieldsOf(value);
  if (fields.exponentField == 0) return result;  // zero, negative zero, denormal
  if (fields.exponentField == kSpecialExponent) {
    if ((fields.significand << 1) == 0) {
      result.special = DecimalDigits::Special::kInfinity;
      result.negative = fields.negative;
    } else {
      result.special = DecimalDigits::Special::kNotANumber;
    }
    return result;
  }
  if ((fields.significand & kLeadingBit) == 0) {
    // An "unnormal" bit pattern: the processor rejects it as an operand.
    result.special = DecimalDigits::Special::kNotANumber;
    return result;
  }

  // Estimate of the decimal exponent: floor(e2 x log10(2)) + 1 with log10(2) ~ 19728 / 65536;
  // the shift of a negative number rounds towards minus infinity.
  const int binaryExponent = static_cast<int>(fields.exponentField) - kExponentBias;
  int exponent = ((binaryExponent * 19728) >> 16) + 1;

  Extended scaled = ScaleByPowerOfTen(std::fabs(value), kMaxDecimalDigits - exponent);
  scaled = std::rint(scaled);
  if (scaled >= 1e18L) {
    scaled = std::rint(scaled / 10);
    ++exponent;
  }
  // The scaled value is now an integer of at most 18 digits: read it from its bits (cheaper
  // than a conversion, which switches the rounding of the processor) and write it as two
  // halves of nine digits.
  const ExtendedFields integerFields = FieldsOf(scaled);
  const std::uint64_t integer =
      integerFields.exponentField == 0
          ? 0
          : integerFields.significand >> (kExponentBias + 63 - integerFields.exponentField);
  WriteNineDigits(result.digits.data(), static_cast<std::uint32_t>(integer / 1000000000u));
  WriteNineDigits(result.digits.data() + 9, static_cast<std::uint32_t>(integer % 1000000000u));

  int keep = decimals >= kUnlimitedDecimals ? significant : exponent + decimals;
  if (keep < 0) return result;  // rounds to zero
  keep = std::min(keep, significant);
  result.exponent = exponent;
  if (keep == kMaxDecimalDigits) {
    result.count = kMaxDecimalDigits;
    DropTrailingZeros(result);
  } else if (result.digits[static_cast<std::size_t>(keep)] >= '5') {
    int last = keep - 1;
    while (last >= 0 && result.digits[static_cast<std::size_t>(last)] == '9') --last;
    if (last < 0) {
      result.digits[0] = '1';
      result.count = 1;
      ++result.exponent;
    } else {
      ++result.digits[static_cast<std::size_t>(last)];
      result.count = last + 1;
    }
  } else {
    result.count = keep;
    DropTrailingZeros(result);
  }
  if (result.count == 0) {
    result.exponent = 0;
    return result;
  }
  result.negative = fields.negative;
  return result;
}

}  // namespace mozaikator
