/*
 * Runs ParseIntegerText over two tables of texts, one where each text gives a 32-bit value and one
 * where it gives nothing. Both tables feed the same parameterised test, which compares whole
 * optionals, so a rejected text can't pass for one that reads as 0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/integer_text.h"

namespace mozaikator {
namespace {

// The text is a std::string so that a row can hold a NUL character, as the last rejected one does.
struct IntegerCase {
  std::string text;
  std::optional<std::int32_t> value;  // nothing: rejected
};

class IntegerTextRule : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTextRule, GivesValueOrRejects) {
  const IntegerCase& c = GetParam();
  EXPECT_EQ(ParseIntegerText(c.text), c.value) << "text: [" << c.text << "]";
}

// Hexadecimal digits give a 32-bit pattern, so $FFFFFFFF is -1 and -$FFFFFFFF is 1, while decimal
// numbers have to fit the signed range. Leading zeros don't count towards overflow.
INSTANTIATE_TEST_SUITE_P(
    Accepted, IntegerTextRule,
    ::testing::Values(IntegerCase{"255", 255}, IntegerCase{"300", 300}, IntegerCase{"256", 256},
                      IntegerCase{"511", 511}, IntegerCase{"-1", -1}, IntegerCase{"-255", -255},
                      IntegerCase{"+7", 7}, IntegerCase{"007", 7}, IntegerCase{"   7", 7},
                      IntegerCase{"$FF", 255}, IntegerCase{"0xFF", 255}, IntegerCase{"0XfF", 255},
                      IntegerCase{"xff", 255}, IntegerCase{"XFF", 255}, IntegerCase{"-0x10", -16},
                      IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"-$FFFFFFFF", 1},
                      IntegerCase{"$80000000", INT32_MIN}, IntegerCase{"-$80000000", INT32_MIN},
                      IntegerCase{"2147483647", INT32_MAX}, IntegerCase{"-2147483648", INT32_MIN},
                      IntegerCase{"0", 0}, IntegerCase{"-0", 0}, IntegerCase{"$0", 0},
                      IntegerCase{"+$1", 1}, IntegerCase{"0x0000000000000000FF", 255},
                      IntegerCase{"000000000000000000002147483647", INT32_MAX}));

// Spaces may lead, but a tab, a trailing blank or a blank after the sign or prefix is refused. One
// sign at most is allowed, before the prefix, and a prefix needs a digit after it.
INSTANTIATE_TEST_SUITE_P(
    Rejected, IntegerTextRule,
    ::testing::Values(IntegerCase{"FF", {}}, IntegerCase{"255.0", {}}, IntegerCase{"1e2", {}},
                      IntegerCase{"7 ", {}}, IntegerCase{"\t7", {}}, IntegerCase{"- 7", {}},
                      IntegerCase{"--7", {}}, IntegerCase{"+-7", {}}, IntegerCase{"$", {}},
                      IntegerCase{"0x", {}}, IntegerCase{"-x", {}}, IntegerCase{"2147483648", {}},
                      IntegerCase{"-2147483649", {}}, IntegerCase{"$100000000", {}},
                      IntegerCase{"99999999999999999999", {}}, IntegerCase{"true", {}},
                      IntegerCase{"yes", {}}, IntegerCase{"", {}}, IntegerCase{"   ", {}},
                      IntegerCase{"-", {}}, IntegerCase{"$FG", {}}, IntegerCase{"12a", {}},
                      IntegerCase{"$-1", {}}, IntegerCase{"0x 1", {}}, IntegerCase{"00x1", {}},
                      IntegerCase{std::string("7\0", 2), {}}));

}  // namespace
}  // namespace mozaikator
