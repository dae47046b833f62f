#include "settings/integer_text.h"

namespace mozaikator {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One or more digits of `base` up to the end of `digits`, their value at most `limit`.
std::optional<std::uint64_t> DigitsValue(std::string_view digits, int base, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > limit) return std::nullopt;  // also keeps any number of digits from overflowing
  }
  return value;
}

}  // namespace

std::optional<std::int32_t> ParseIntegerText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }

  std::size_t prefix = 0;
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
    prefix = 1;
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    prefix = 2;
  }
  if (prefix > 0) {
    // A 32-bit pattern: FFFFFFFF is -1, and a minus sign negates with wrap-around.
    const auto value = DigitsValue(text.substr(prefix), 16, 0xFFFFFFFFu);
    if (!value) return std::nullopt;
    std::uint32_t pattern = static_cast<std::uint32_t>(*value);
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }

  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  const auto value = DigitsValue(text, 10, limit);
  if (!value) return std::nullopt;
  const auto magnitude = static_cast<std::int64_t>(*value);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace mozaikator
