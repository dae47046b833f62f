// The integer text rule of the settings file's integer values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mozaikator {

// Decimal or hexadecimal ("$", "x", "0x") with an optional sign after leading blanks; nothing
// when the text is rejected.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);

}  // namespace mozaikator
