/*
 * Builds Failure objects and turns caught exceptions into them. Each named constructor fixes a
 * class and a message text and hands the raising site on to the main constructor, which reduces it
 * to a 32-bit number; the file name and line themselves are not kept. FailureOf rethrows a stored
 * exception and picks the class by its type, giving exceptions of other kinds an empty site.
 */
#include "platform/failure.h"

#include <array>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mozaikator {

namespace {

// Indexed by the enumerator's value, so the order here must be that of FailureClass. The size is
// fixed: with a name left out the array still compiles, and its last entry is empty.
constexpr std::array<std::string_view, 11> kClassNames = {
    "EConvertError",     "EFOpenError",     "EFCreateError", "EReadError",
    "EWriteError",       "EInvalidGraphic", "EOSError",      "EOutOfResources",
    "EInvalidOperation", "EInOutError",     "EOutOfMemory",
};

// FNV-1a over the raising file's name and line: a stable, build-specific location.
std::uint32_t LocationOf(const RaiseSite& where) {
  if (where.file == nullptr) return 0;  // not raised by the program
  constexpr std::uint32_t kOffsetBasis = 2166136261u;
  constexpr std::uint32_t kPrime = 16777619u;
  std::uint32_t hash = kOffsetBasis;
  for (const char* p = where.file; *p != '\0'; ++p) {
    // The cast keeps a byte above 0x7F from being sign-extended where char is signed, which would
    // flip the upper 24 bits of the hash. The unsigned product wraps modulo 2^32.
    hash = (hash ^ static_cast<unsigned char>(*p)) * kPrime;
  }
  std::uint32_t line = where.line;
  for (int i = 0; i < 4; ++i) {
    hash = (hash ^ (line & 0xFFu)) * kPrime;
    line >>= 8;
  }
  return hash;
}

}  // namespace

std::string_view FailureClassName(FailureClass failureClass) {
  return kClassNames[static_cast<std::size_t>(failureClass)];
}

Failure::Failure(FailureClass failureClass, std::string message, RaiseSite where)
    : class_(failureClass), message_(std::move(message)), location_(LocationOf(where)) {}

Failure Failure::StreamRead(RaiseSite where) {
  // The site is passed on explicitly; left to its default, it would name this line instead of the
  // caller's.
  return Failure(FailureClass::EReadError, "Stream read error", where);
}

Failure Failure::StreamWrite(RaiseSite where) {
  return Failure(FailureClass::EWriteError, "Stream write error", where);
}

Failure Failure::StreamWriteOldKeptIn(std::string_view fullPath, RaiseSite where) {
  return Failure(FailureClass::EWriteError,
                 "Stream write error. The old script is kept in \"" + std::string(fullPath) + "\"",
                 where);
}

std::string_view InPlaceFailureText(InPlaceFailure reason) {
  switch (reason) {
    case InPlaceFailure::kInUse:
      // As Windows words a file that another process holds open.
      return "The process cannot access the file because it is being used by another process";
    case InPlaceFailure::kReplaced:
      return "The file was removed, renamed or replaced while the picture was converted";
  }
  // Reached only with a value that is none of the enumerators.
  return {};
}

Failure Failure::OutOfMemory(RaiseSite where) {
  return Failure(FailureClass::EOutOfMemory, "Out of memory", where);
}

Failure Failure::SystemError(int code, std::string_view systemText, RaiseSite where) {
  return Failure(FailureClass::EOSError,
                 "System Error.  Code: " + std::to_string(code) + ".\r\n" + std::string(systemText),
                 where);
}

Failure Failure::CannotOpen(std::string_view fullPath, std::string_view systemText,
                            RaiseSite where) {
  return Failure(FailureClass::EFOpenError,
                 "Cannot open file \"" + std::string(fullPath) + "\". " + std::string(systemText),
                 where);
}

Failure Failure::CannotCreate(std::string_view fullPath, std::string_view systemText,
                              RaiseSite where) {
  return Failure(FailureClass::EFCreateError,
                 "Cannot create file \"" + std::string(fullPath) + "\". " + std::string(systemText),
                 where);
}

Failure Failure::InOut(int code, RaiseSite where) {
  return Failure(FailureClass::EInOutError, InOutErrorMessage(code), where);
}

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

Failure FailureOf(const std::exception_ptr& exception) {
  constexpr RaiseSite kNotRaisedHere{nullptr, 0};
  try {
    // Rethrowing lets the catch clauses sort the exception by type, so the pointer must not be
    // null. Failure derives from std::exception, so its clause has to stand before that one;
    // otherwise every Failure would come out as EInvalidOperation with location 0.
    std::rethrow_exception(exception);
  } catch (const Failure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    return Failure::OutOfMemory(kNotRaisedHere);
  } catch (const std::length_error&) {
    return Failure::OutOfMemory(kNotRaisedHere);
  } catch (const std::system_error& error) {
    return Failure::SystemError(error.code().value(), error.code().message(), kNotRaisedHere);
  } catch (const std::exception& error) {
    return Failure(FailureClass::EInvalidOperation, error.what(), kNotRaisedHere);
  } catch (...) {
    return Failure(FailureClass::EInvalidOperation, "Unknown exception", kNotRaisedHere);
  }
}

}  // namespace mozaikator
