#include "platform/failure.h"

#include <gtest/gtest.h>

namespace mozaikator {
namespace {

TEST(Failure, CarriesClassNameAndMessage) {
  const Failure failure(FailureClass::EInvalidGraphic, "Bitmap image is not valid");
  EXPECT_EQ(failure.ClassName(), "EInvalidGraphic");
  EXPECT_EQ(failure.Message(), "Bitmap image is not valid");
  EXPECT_STREQ(failure.what(), "Bitmap image is not valid");
}

TEST(Failure, EveryClassHasItsPlatformName) {
  const std::pair<FailureClass, const char*> cases[] = {
      {FailureClass::EConvertError, "EConvertError"},
      {FailureClass::EFOpenError, "EFOpenError"},
      {FailureClass::EFCreateError, "EFCreateError"},
      {FailureClass::EReadError, "EReadError"},
      {FailureClass::EWriteError, "EWriteError"},
      {FailureClass::EInvalidGraphic, "EInvalidGraphic"},
      {FailureClass::EOSError, "EOSError"},
      {FailureClass::EOutOfResources, "EOutOfResources"},
      {FailureClass::EInvalidOperation, "EInvalidOperation"},
      {FailureClass::EInOutError, "EInOutError"},
      {FailureClass::EOutOfMemory, "EOutOfMemory"},
  };
  for (const auto& [failureClass, name] : cases) EXPECT_EQ(FailureClassName(failureClass), name);
}

TEST(Failure, LocationIsStablePerRaisingLine) {
  auto raise = [] { return Failure(FailureClass::EReadError, "x"); };
  EXPECT_EQ(raise().Location(), raise().Location());
  EXPECT_NE(raise().Location(), Failure(FailureClass::EReadError, "x").Location());
}

}  // namespace
}  // namespace mozaikator
