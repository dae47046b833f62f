// The process environment: its variables and the command line it was started with.
#pragma once

#include <optional>
#include <string>

namespace mozaikator {

// The value of the environment variable `name`; nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const char* name);

// The whole command line as one string where the system hands it over so (Windows);
// nothing where the arguments arrive already split.
std::optional<std::string> RawCommandLine();

}  // namespace mozaikator
