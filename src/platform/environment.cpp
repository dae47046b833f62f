/*
 * Copies environment text, and on Windows the command line, into strings the caller owns.
 */
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

#include "platform/environment.h"

#include <cstdlib>

namespace mozaikator {

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty gives an empty string, not nullopt.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

#ifdef _WIN32
std::optional<std::string> RawCommandLine() {
  const char* line = ::GetCommandLineA();
  return std::string(line != nullptr ? line : "");
}
#else
std::optional<std::string> RawCommandLine() { return std::nullopt; }
#endif

}  // namespace mozaikator
