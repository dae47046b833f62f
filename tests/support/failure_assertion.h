// The check that an action fails with a given failure class and message:
//
//   EXPECT_FAILURE(ReadWholeFile(path, 100), FailureClass::EOutOfMemory, "Out of memory");
//   ASSERT_FAILURE(script.Finish(), FailureClass::EFCreateError, message) << "for " << path;
//
// A failure of the check names what happened instead: no failure at all, a failure of another
// class or message, or an exception of another type.  The statement must not contain a comma
// outside parentheses (wrap it in a lambda call if it does).
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>

#include "platform/failure.h"

namespace mozaikator::testing {

// The message an expected failure must carry: the whole text, or only its start where the
// system words the rest.
class ExpectedMessage {
 public:
  // Implicit, so that a plain text is the whole message expected.
  ExpectedMessage(std::string whole) : text_(std::move(whole)) {}
  ExpectedMessage(const char* whole) : text_(whole) {}
  static ExpectedMessage StartingWith(std::string start) {
    ExpectedMessage expected(std::move(start));
    expected.wholeText_ = false;
    return expected;
  }

  bool Matches(std::string_view message) const {
    return wholeText_ ? message == text_ : message.starts_with(text_);
  }
  std::string Describe() const;

 private:
  std::string text_;
  bool wholeText_ = true;
};

// Success when `action` raises a Failure of `expectedClass` whose message is `expectedMessage`;
// `statement` is the action's source text, for the report.
::testing::AssertionResult FailsWith(std::string_view statement,
                                     const std::function<void()>& action,
                                     FailureClass expectedClass,
                                     const ExpectedMessage& expectedMessage);

}  // namespace mozaikator::testing

#define MOZAIKATOR_FAILURE_CHECK_(statement, expectedClass, expectedMessage, onFailure) \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                         \
  if (const ::testing::AssertionResult mozaikator_failure_check =                       \
          ::mozaikator::testing::FailsWith(                                             \
              #statement, [&] { statement; }, expectedClass, expectedMessage))          \
    ;                                                                                   \
  else                                                                                  \
    onFailure << mozaikator_failure_check.message()

#define EXPECT_FAILURE(statement, expectedClass, expectedMessage) \
  MOZAIKATOR_FAILURE_CHECK_(statement, expectedClass, expectedMessage, ADD_FAILURE())
#define ASSERT_FAILURE(statement, expectedClass, expectedMessage) \
  MOZAIKATOR_FAILURE_CHECK_(statement, expectedClass, expectedMessage, FAIL())
