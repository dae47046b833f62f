/*
 * Runs an action and turns its outcome into a gtest result for the failure-checking macros.
 * Success needs a Failure with both the expected class and a matching message; any other outcome,
 * including an exception of a foreign type, is put into words and reported beside what was
 * expected.
 */
#include "support/failure_assertion.h"

#include <exception>
#include <typeinfo>

namespace mozaikator::testing {

namespace {

// The quotes make an empty message, or blanks at its ends, visible in the report.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string ExpectedMessage::Describe() const {
  return wholeText_ ? Quoted(text_) : "one starting with " + Quoted(text_);
}

::testing::AssertionResult FailsWith(std::string_view statement,
                                     const std::function<void()>& action,
                                     FailureClass expectedClass,
                                     const ExpectedMessage& expectedMessage) {
  const std::string expected =
      std::string(FailureClassName(expectedClass)) + " with message " + expectedMessage.Describe();
  std::string happened;
  try {
    action();
    happened = "raised no failure";
  } catch (const Failure& failure) {
    // A mismatch in either part falls through to the report, which names both.
    if (failure.Class() == expectedClass && expectedMessage.Matches(failure.Message())) {
      return ::testing::AssertionSuccess();
    }
    happened =
        "raised " + std::string(failure.ClassName()) + " with message " + Quoted(failure.Message());
  } catch (const std::exception& other) {
    // typeid on the reference gives the type actually thrown, not std::exception; how its name is
    // spelled depends on the compiler.
    happened =
        "threw " + std::string(typeid(other).name()) + " (not a Failure): " + Quoted(other.what());
  } catch (...) {
    happened = "threw something that is no std::exception";
  }
  return ::testing::AssertionFailure()
         << statement << "\n  " << happened << "\n  expected " << expected;
}

}  // namespace mozaikator::testing
