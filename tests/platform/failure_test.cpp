/*
 * Checks that a failure keeps its class, message and place of origin, and that exceptions of other
 * kinds are translated into failures. The first tests build failures directly and read them back.
 * The last one passes stored exceptions through FailureOf and compares the class and message that
 * come out.
 */
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace mozaikator {
namespace {

TEST(Failure, CarriesClassNameAndMessage) {
  const Failure failure(FailureClass::EInvalidGraphic, "Bitmap image is not valid");
  EXPECT_EQ(failure.ClassName(), "EInvalidGraphic");
  EXPECT_EQ(failure.Message(), "Bitmap image is not valid");
  // The inherited text is the bare message, with no class name put before it.
  EXPECT_STREQ(failure.what(), "Bitmap image is not valid");
}

TEST(Failure, EveryClassHasItsPlatformName) {
  // The table is written by hand, so a new enumerator goes untested until it gets a row here.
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
  // Both calls below run the one construction inside this lambda, so their locations must match.
  // The construction written out on its own line must differ, although its class and message are
  // the same.
  auto raise = [] { return Failure(FailureClass::EReadError, "x"); };
  EXPECT_EQ(raise().Location(), raise().Location());
  EXPECT_NE(raise().Location(), Failure(FailureClass::EReadError, "x").Location());
}

TEST(Failure, EveryExceptionStandsForAClassOfTheProgram) {
  // Taken from the system category because the wording depends on the platform. With EAGAIN as 11,
  // the expected message is "System Error.  Code: 11.", a CR LF, then this text.
  const std::string systemText = std::system_category().message(EAGAIN);
  const struct {
    const char* name;
    std::exception_ptr exception;
    FailureClass failureClass;
    std::string message;
  } cases[] = {
      {"a failure", std::make_exception_ptr(Failure::StreamRead()), FailureClass::EReadError,
       "Stream read error"},
      {"std::bad_alloc", std::make_exception_ptr(std::bad_alloc()), FailureClass::EOutOfMemory,
       "Out of memory"},
      {"std::bad_array_new_length", std::make_exception_ptr(std::bad_array_new_length()),
       FailureClass::EOutOfMemory, "Out of memory"},
      // A vector larger than a 32-bit program may hold.
      {"std::length_error", std::make_exception_ptr(std::length_error("vector::_M_default_append")),
       FailureClass::EOutOfMemory, "Out of memory"},
      {"std::system_error",
       std::make_exception_ptr(std::system_error(EAGAIN, std::system_category())),
       FailureClass::EOSError,
       "System Error.  Code: " + std::to_string(EAGAIN) + ".\r\n" + systemText},
      {"std::out_of_range", std::make_exception_ptr(std::out_of_range("basic_string::substr")),
       FailureClass::EInvalidOperation, "basic_string::substr"},
      {"no std::exception", std::make_exception_ptr(42), FailureClass::EInvalidOperation,
       "Unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // std::length_error and std::out_of_range share the base std::logic_error but expect different
    // classes, so handling by that base alone would fail here. The thrown int has no what(), hence
    // the fixed text.
    const Failure failure = FailureOf(c.exception);
    EXPECT_EQ(failure.Class(), c.failureClass);
    EXPECT_EQ(failure.Message(), c.message);
  }
}

}  // namespace
}  // namespace mozaikator
