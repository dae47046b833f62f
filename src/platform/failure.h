// The program's one failure type.  Every failure that is not foreseen by the driver travels
// as a Failure: the class name the user sees in the exception report ("EConvertError",
// "EFOpenError", ...) and one message text.  Each failure the program raises has a named
// constructor beside the code that raises it, and a reader with several reasons to refuse a
// file an enum of them, so every message text is spelled in one place of its folder: here the
// program's own (input and output, open and create, out of memory, system errors), the
// pictures' in bitmap/picture_failure.*, the template's in template/template_failure.*.
//
// Who raises, who answers:
// - The libraries (template, bitmap, settings, app) raise a Failure for every failure that
//   ends the run.  Nothing catches one on the way but the template trial (which turns any
//   failure into "Chyba - spatny format!") and the exception report at the end of main.
// - platform/ raises a Failure where the failure ends the caller's work too: opening a file
//   for reading (InputFile), reading it, whole-file reads.  Where the caller decides what a
//   failure means (the file-existence test never fails; ReplacementFile, console writes and
//   the locale queries answer with a system error code or a default), it returns, and the
//   caller raises the Failure that fits.
// - std::bad_alloc is not caught on the way: it travels like a Failure, and the exception
//   report answers it as EOutOfMemory "Out of memory" (FailureOf), as it answers every other
//   exception of the standard library by the class that fits it.  A limit of the program's
//   own (a line too long to hold) raises Failure::OutOfMemory() directly.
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

// Why a script written in place cannot be written where no system error code says it: the
// text that follows the script's path in the EFCreateError message.
enum class InPlaceFailure : std::uint8_t {
  // "The process cannot access the file because it is being used by another process"
  kInUse,
  // "The file was removed, renamed or replaced while the picture was converted"
  kReplaced,
};
std::string_view InPlaceFailureText(InPlaceFailure reason);

// The name under which the class appears in the exception report.
std::string_view FailureClassName(FailureClass failureClass);

// Where a failure was raised.  Filled by the compiler at the raising call; std::source_location
// would do, but not every compiler we build with (clang 14 with libstdc++ 12) supports it.
struct RaiseSite {
  static constexpr RaiseSite Here(const char* file = __builtin_FILE(),
                                  unsigned line = __builtin_LINE()) {
    return RaiseSite{file, line};
  }
  const char* file;
  unsigned line;
};

class Failure : public std::exception {
 public:
  Failure(FailureClass failureClass, std::string message, RaiseSite where = RaiseSite::Here());

  // Every failure the program raises; raise with `throw Failure::StreamRead();`, the raising
  // site being the caller's.
  // EReadError "Stream read error": a file ended, or its read failed, where bytes must follow.
  static Failure StreamRead(RaiseSite where = RaiseSite::Here());
  // EWriteError "Stream write error": the script was not written in full.
  static Failure StreamWrite(RaiseSite where = RaiseSite::Here());
  // EWriteError "Stream write error. The old script is kept in "<full path>"": the copy into
  // a script written in place failed part-way, and so did putting the old content back.
  static Failure StreamWriteOldKeptIn(std::string_view fullPath,
                                      RaiseSite where = RaiseSite::Here());
  // EOutOfMemory "Out of memory": more memory than the system gives or the program takes.
  static Failure OutOfMemory(RaiseSite where = RaiseSite::Here());
  // EOSError "System Error.  Code: <code>." CR LF <the system's words>.
  static Failure SystemError(int code, std::string_view systemText,
                             RaiseSite where = RaiseSite::Here());
  // EFOpenError / EFCreateError: Cannot open / create file "<full path>". <system text>
  static Failure CannotOpen(std::string_view fullPath, std::string_view systemText,
                            RaiseSite where = RaiseSite::Here());
  static Failure CannotCreate(std::string_view fullPath, std::string_view systemText,
                              RaiseSite where = RaiseSite::Here());
  // EInOutError with the message of input/output error code `code` (InOutErrorMessage).
  static Failure InOut(int code, RaiseSite where = RaiseSite::Here());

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

// The message of the input/output failure with code `code`: 2 "File not found", 3 "Invalid
// filename", 4 "Too many open files", 5 "File access denied", 100 "Read beyond end of file",
// 101 "Disk full", 106 "Invalid numeric input", any other "I/O error <code>".
std::string InOutErrorMessage(int code);

// The failure `exception` stands for: a Failure as it is; any other exception as one of the
// program's classes, without a raising site (location 0):
// - std::bad_alloc, and std::length_error (a size past what the address space can hold, as a
//   32-bit program meets with a file of gigabytes): EOutOfMemory "Out of memory";
// - std::system_error (a thread or lock the system refuses): EOSError "System Error.  Code: N."
//   CR LF and the system's words, as Failure::SystemError gives them;
// - any other exception (a fault of the program itself): EInvalidOperation with the
//   exception's own words, "Unknown exception" where it has none.
Failure FailureOf(const std::exception_ptr& exception);

}  // namespace mozaikator
