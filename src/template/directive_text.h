// The conversions of single directives (d, u, x, e, f, g, n, m) into text, with the width
// rule; shared by the general formatter and the pixel line formatter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/extended.h"
#include "template/format.h"
#include "template/digit_writing.h"

namespace mozaikator {

struct LocaleNumberSettings;

inline bool IsIntegerLetter(char type) { return type == 'd' || type == 'u' || type == 'x'; }
inline bool IsFloatingLetter(char type) {
  return type == 'e' || type == 'f' || type == 'g' || type == 'n' || type == 'm';
}

// d, u, x: a precision from 0 to this is the least number of digits, filled with "0".
inline constexpr std::int64_t kMaxFillDigits = 16;
// The longest text IntegerText writes: a sign and kMaxFillDigits digits.
inline constexpr std::size_t kMaxIntegerText = 1 + kMaxFillDigits;

// The width rule, for every directive: `text` with spaces in front of it (behind it when
// left-justified) up to `width` characters; a longer text is never cut.  Writes at `p`, which
// has room for max(width, text.size()) characters, and returns the end.
inline char* WritePadded(char* p, std::string_view text, std::uint32_t width, bool leftJustify) {
  const std::size_t padding = width > text.size() ? width - text.size() : 0;
  if (!leftJustify) {
    std::memset(p, ' ', padding);
    p += padding;
  }
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  if (leftJustify) {
    std::memset(p, ' ', padding);
    p += padding;
  }
  return p;
}

// The text of d, u or x (`type` in lower case) for `value`, without width; returns its length.
// `buffer` holds at least kMaxIntegerText characters.
std::size_t IntegerText(char* buffer, char type, std::int32_t value, std::int64_t precision);

// Appends the text of d, u or x with the width rule applied.
void AppendIntegerDirective(std::string& out, std::size_t lineStart, char type, std::int32_t value,
                            std::int64_t precision, std::uint32_t width, bool leftJustify);

// Appends the text of e, f, g, n or m (`type` in lower case) with the width rule applied.
void AppendFloatingDirective(std::string& out, std::size_t lineStart, char type, Extended value,
                             std::int64_t precision, std::uint32_t width, bool leftJustify,
                             const LocaleNumberSettings& settings);

// Fails with the out-of-memory failure when `extra` more characters would make the line that
// began at `lineStart` longer than kMaxLineLength.
void EnsureLineRoom(const std::string& out, std::size_t lineStart, std::size_t extra);

}  // namespace mozaikator
