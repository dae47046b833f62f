#include "platform/failure.h"

#include <array>

namespace mozaikator {

namespace {

constexpr std::array<std::string_view, 11> kClassNames = {
    "EConvertError",   "EFOpenError",     "EFCreateError",     "EReadError",
    "EWriteError",     "EInvalidGraphic", "EOSError",          "EOutOfResources",
    "EInvalidOperation", "EInOutError",   "EOutOfMemory",
};

// FNV-1a over the raising file's name and line: a stable, build-specific location.
std::uint32_t LocationOf(const RaiseSite& where) {
  constexpr std::uint32_t kOffsetBasis = 2166136261u;
  constexpr std::uint32_t kPrime = 16777619u;
  std::uint32_t hash = kOffsetBasis;
  for (const char* p = where.file; *p != '\0'; ++p) {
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

void ThrowOutOfMemory(RaiseSite where) {
  throw Failure(FailureClass::EOutOfMemory, "Out of memory", where);
}

}  // namespace mozaikator
