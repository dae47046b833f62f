// The program's one failure type.  Every failure that is not foreseen by the driver travels
// as a Failure: the class name the user sees in the exception report ("EConvertError",
// "EFOpenError", ...) and one message text.  All libraries raise it; only the driver
// catches it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace mozaikator {

enum class FailureClass {
  EConvertError,
  EFOpenError,
  EFCreateError,
  EReadError,
  EWriteError,
  EInvalidGraphic,
  EOSError,
  EOutOfResources,
  EInvalidOperation,
  EInOutError,
  EOutOfMemory,
};

// The name under which the class appears in the exception report.
std::string_view FailureClassName(FailureClass failureClass);

// Where a failure was raised.  Filled by the compiler at the raising call; std::source_location
// would do, but not every compiler we build with (clang 14 with libstdc++ 12) supports it.
struct RaiseSite {
  static constexpr RaiseSite Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return RaiseSite{file, line};
  }
  const char* file;
  unsigned line;
};

class Failure : public std::exception {
 public:
  Failure(FailureClass failureClass, std::string message,
          RaiseSite where = RaiseSite::Here());

  FailureClass Class() const { return class_; }
  std::string_view ClassName() const { return FailureClassName(class_); }
  const std::string& Message() const { return message_; }
  // Eight hexadecimal digits' worth of "where it was raised": stable for one build, so a
  // report can be traced back to the raising line.
  std::uint32_t Location() const { return location_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  FailureClass class_;
  std::string message_;
  std::uint32_t location_;
};

// The orderly answer to a request for more memory than the program will take.
[[noreturn]] void ThrowOutOfMemory(RaiseSite where = RaiseSite::Here());

}  // namespace mozaikator
