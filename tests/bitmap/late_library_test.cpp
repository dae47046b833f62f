/*
 * Looks up functions by name in shared libraries and checks that a found one can be called, while
 * a failed load or lookup throws a Failure with the expected class and text.
 */
#include "bitmap/late_library.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"

namespace mozaikator {
namespace {

// Joins class name and message so one comparison covers both; exceptions other than Failure pass
// through.
std::string FailureOf(const LateLibrary& library, const char* function) {
  try {
    library.Function(function);
  } catch (const Failure& failure) {
    return std::string(failure.ClassName()) + ": " + failure.Message();
  }
  return "no failure";
}

TEST(LateLibrary, FunctionsOfALoadedLibraryAreFound) {
  constexpr LateLibrary kMath("libm.so.6", "libm", "TEST");
  using Cosine = double (*)(double);
  const auto cosine = reinterpret_cast<Cosine>(kMath.Function("cos"));
  // Stops the test here, since the next line calls through the pointer.
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
}

TEST(LateLibrary, ALibraryThatCannotBeLoadedOrLacksTheFunctionRefusesThePicture) {
  constexpr LateLibrary kMissing("libmozaikator-none.so.1", "libnone", "TEST");
  const std::string missing = FailureOf(kMissing, "none_open");
  // Searching backwards from position 0 can match only at the start, so 0 means the text has this
  // prefix.
  EXPECT_EQ(
      missing.rfind("EInvalidGraphic: TEST image is not valid: libnone cannot be loaded (", 0), 0u)
      << missing;
  EXPECT_NE(missing.find("libmozaikator-none.so.1"), std::string::npos) << missing;
  // Once refused, refused the same way.
  EXPECT_EQ(FailureOf(kMissing, "none_close"), missing);

  constexpr LateLibrary kMath("libm.so.6", "libm", "TEST");
  EXPECT_EQ(FailureOf(kMath, "mozaikator_no_such_function"),
            "EInvalidGraphic: TEST image is not valid: libm has no mozaikator_no_such_function");
}

}  // namespace
}  // namespace mozaikator
