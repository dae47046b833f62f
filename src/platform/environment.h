// The process environment.
#pragma once

#include <optional>
#include <string>

namespace mozaikator {

// The value of the environment variable `name`; nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const char* name);

}  // namespace mozaikator
