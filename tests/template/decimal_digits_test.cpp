// The floating-point digits checked against exact integer models: the scaling tables against
// big-integer powers of ten, the scaled 18 digits against a software extended model, and the
// channel fractions against exact rational arithmetic.
#include "template/decimal_digits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "soft_extended.h"
#include "template/format.h"
#include "template_test_support.h"

namespace mozaikator::testing {
namespace {

std::string Format(const LineTemplate& line, Extended value) {
  const TemplateArgument argument = TemplateArgument::Floating(value);
  std::string out;
  line.AppendTo(out, TemplateArguments(&argument, 1), LocaleNumberSettings{});
  return out;
}

std::string FixedTemplate(int decimals) { return "%." + std::to_string(decimals) + "f"; }

void ExpectTableEntry(Extended entry, int power) {
  BigUnsigned exact(1);
  for (int i = 0; i < power; ++i) exact.MultiplyBy(10);
  const SoftExtended expected = Round(exact, 0);
  const SoftExtended actual = FromExtended(entry);
  EXPECT_EQ(actual.significand, expected.significand) << "10^" << power;
  EXPECT_EQ(actual.exponent, expected.exponent) << "10^" << power;
}

TEST(DecimalDigits, ScalingTablesHoldTheNearestExtendedValues) {
  for (int i = 0; i < 32; ++i) ExpectTableEntry(kPowersOfTen[static_cast<std::size_t>(i)], i);
  for (int i = 0; i < 16; ++i) {
    ExpectTableEntry(kPowersOfTen32[static_cast<std::size_t>(i)], 32 * i);
  }
  for (int i = 0; i < 10; ++i) {
    ExpectTableEntry(kPowersOfTen512[static_cast<std::size_t>(i)], 512 * i);
  }
}

TEST(DecimalDigits, WorkedExampleOfTheTrialValue) {
  // 0.1 x 10^19 rounds to exactly 10^18, so the exponent moves up and one digit remains.
  const DecimalDigits digits = GenerateDecimalDigits(0.1L, 18, 3);
  EXPECT_EQ(digits.count, 1);
  EXPECT_EQ(digits.digits[0], '1');
  EXPECT_EQ(digits.exponent, 0);
  EXPECT_FALSE(digits.negative);
  EXPECT_EQ(ModelScaledDigits(0.1L).digits, 100000000000000000u);
}

TEST(DecimalDigits, ChannelsWithThreeDecimalsMatchExactRationals) {
  const LineTemplate line("%.3f");
  for (int k = 0; k <= 255; ++k) {
    // k / 255 in thousandths, half up; 255 is odd, so k x 1000 / 255 is never a tie.
    ASSERT_NE((k * 1000 % 255) * 2, 255);
    const int thousandths = (k * 1000 * 2 + 255) / (2 * 255);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d.%03d", thousandths / 1000, thousandths % 1000);
    EXPECT_EQ(Format(line, Channel(k)), expected) << "k = " << k;
  }
}

// Up to 15 retained digits, the 18-digit intermediate cannot move a channel value across a
// rounding boundary (k x 10^D / 255 is never within 1/510 of a tie), so the text is the exact
// rational k / 255 rounded half up.
TEST(DecimalDigits, ChannelsMatchExactRationalsUpToFifteenDigits) {
  for (int decimals = 0; decimals <= 18; ++decimals) {
    const LineTemplate line(FixedTemplate(decimals));
    for (int k = 0; k <= 255; ++k) {
      const int exponent = k == 255 ? 1 : k >= 26 ? 0 : k >= 3 ? -1 : -2;  // of k / 255
      if (exponent + decimals > 15) continue;
      const std::uint64_t scaled = static_cast<std::uint64_t>(k) * PowerOfTen(decimals);
      const std::uint64_t units = (2 * scaled + 255) / 510;
      const std::string expected = ModelFixedText({units, 18 - decimals}, decimals, false);
      EXPECT_EQ(Format(line, Channel(k)), expected) << "k = " << k << ", " << decimals;
    }
  }
}

TEST(DecimalDigits, ChannelsWithEveryDecimalCountMatchTheModel) {
  for (int decimals = 0; decimals <= 18; ++decimals) {
    const LineTemplate line(FixedTemplate(decimals));
    for (int k = 0; k <= 255; ++k) {
      const std::string expected =
          k == 0 ? ModelFixedText({0, 0}, decimals, false)
                 : ModelFixedText(ModelScaledDigits(Channel(k)), decimals, false);
      EXPECT_EQ(Format(line, Channel(k)), expected) << "k = " << k << ", " << decimals;
    }
  }
}

TEST(DecimalDigits, ChannelsInScientificLayoutMatchTheModel) {
  const LineTemplate line("%.18e");
  for (int k = 1; k <= 255; ++k) {
    EXPECT_EQ(Format(line, Channel(k)),
              ModelScientificText(ModelScaledDigits(Channel(k)), 18, false))
        << "k = " << k;
  }
}

TEST(DecimalDigits, TrialValuesMatchTheModel) {
  for (Extended value : {0.1L, 0.2L, 0.3L, 2.675L, 0.5L, 1.0L / 3.0L}) {
    for (int decimals = 0; decimals <= 18; ++decimals) {
      EXPECT_EQ(Format(LineTemplate(FixedTemplate(decimals)), value),
                ModelFixedText(ModelScaledDigits(value), decimals, false))
          << static_cast<double>(value) << ", " << decimals;
    }
  }
  EXPECT_EQ(Format(LineTemplate("%.18f"), 0.2L), "0.200000000000000000");
  EXPECT_EQ(Format(LineTemplate("%.18f"), 0.3L), "0.300000000000000000");
}

Extended MakeExtended(std::uint64_t significand, int exponentField, bool negative) {
  unsigned char bytes[sizeof(Extended)] = {};
  std::memcpy(bytes, &significand, sizeof significand);
  const std::uint16_t signAndExponent =
      static_cast<std::uint16_t>(exponentField | (negative ? 0x8000 : 0));
  std::memcpy(bytes + sizeof significand, &signAndExponent, sizeof signAndExponent);
  Extended value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Every binary exponent takes its own combination of table factors; each must be applied
// with one rounding per factor, as the model does.
TEST(DecimalDigits, WholeExponentRangeMatchesTheModel) {
  std::mt19937_64 random(20240517);
  for (int exponentField = 1; exponentField < 0x7FFF; exponentField += 3) {
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    const bool negative = (random() & 1) != 0;
    const Extended value = MakeExtended(significand, exponentField, negative);
    const int significant = 2 + static_cast<int>(random() % 17);
    const ScaledDigits scaled = ModelScaledDigits(value);
    EXPECT_EQ(Format(LineTemplate("%." + std::to_string(significant) + "e"), value),
              ModelScientificText(scaled, significant, negative))
        << "exponent field " << exponentField;
  }
}

TEST(DecimalDigits, FixedValuesAroundOneMatchTheModel) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    const int exponentField = 16383 - 70 + static_cast<int>(random() % 128);  // 2^-70 .. 2^57
    const bool negative = (random() & 1) != 0;
    const Extended value = MakeExtended(significand, exponentField, negative);
    const int decimals = static_cast<int>(random() % 19);
    EXPECT_EQ(Format(LineTemplate(FixedTemplate(decimals)), value),
              ModelFixedText(ModelScaledDigits(value), decimals, negative))
        << "significand " << significand << ", exponent field " << exponentField;
  }
}

TEST(DecimalDigits, SpecialValues) {
  EXPECT_EQ(GenerateDecimalDigits(0.0L, 18, 2).count, 0);
  const DecimalDigits negativeZero = GenerateDecimalDigits(-0.0L, 18, 2);
  EXPECT_EQ(negativeZero.count, 0);
  EXPECT_FALSE(negativeZero.negative);
  // An "unnormal" pattern (exponent set, leading bit clear) is no number.
  EXPECT_EQ(GenerateDecimalDigits(MakeExtended(1, 16383, false), 18, 2).special,
            DecimalDigits::Special::kNotANumber);
  // A pseudo-denormal (exponent field zero, leading bit set) counts as zero.
  EXPECT_EQ(GenerateDecimalDigits(MakeExtended(std::uint64_t{1} << 63, 0, true), 18, 2).count, 0);
}

}  // namespace
}  // namespace mozaikator::testing
