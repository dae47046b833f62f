// The settings reader on arbitrary settings files (UTF-16 ones included): every read gives a
// value (never a failure), the value a plain reading of the file syntax over the whole text
// gives, also when the text arrives in small pieces; texts are cut to the profile reader's
// length, and every integer follows the integer text rule, checked against a second,
// independent reading of the rule.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/ini_text.h"
#include "settings/ini_text_testing.h"
#include "settings/integer_text.h"
#include "settings/settings.h"

namespace mozaikator::fuzz {

namespace {

// The integer text rule read straight from its wording: blanks, one sign, then either a
// hexadecimal prefix and hexadecimal digits (a 32-bit pattern, negated with wrap-around) or
// decimal digits (the signed value within 32 bits), up to the end of the text.
std::optional<std::int32_t> ReferenceInteger(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  int sign = 1;
  if (text[i] == '+' || text[i] == '-') {
    sign = text[i] == '-' ? -1 : 1;
    ++i;
  }
  const std::string_view rest = text.substr(i);
  std::size_t digitsFrom = 0;
  int base = 10;
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (rest.starts_with(prefix)) {
      digitsFrom = prefix.size();
      base = 16;
      break;
    }
  }
  const std::string_view digits = rest.substr(digitsFrom);
  if (digits.empty()) return std::nullopt;
  // Leading zeros do not count towards the size; more than ten significant digits never fit.
  const std::string_view significant =
      digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  if (significant.size() > 10) {
    for (const char c : digits) {
      const bool digit = (c >= '0' && c <= '9') ||
                         (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
      if (!digit) return std::nullopt;
    }
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
  }
  if (base == 16) {
    if (value > 0xFFFFFFFFll) return std::nullopt;
    std::uint32_t pattern = static_cast<std::uint32_t>(value);
    if (sign < 0) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }
  value *= sign;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The settings-file syntax read straight from its rules over the whole text at once: the
// lines one by one, each trimmed, the first section of the name and in it the first key.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  const auto fold = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

// The text the syntax is read from, up to its first zero: behind the UTF-16 little-endian
// mark every two bytes (low one first) are a character, taken as the byte that stands for it
// in code page 1252, or "?"; otherwise the bytes, a UTF-8 mark in front left out.
std::string ReferenceText(std::string_view raw) {
  // Code page 1252 from 0x80 to 0x9F; the other bytes stand for the Latin-1 characters.
  static constexpr std::u16string_view kFrom80 =
      u"€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ";
  std::string text;
  if (raw.starts_with("\xFF\xFE")) {
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
      const auto character = static_cast<char16_t>(static_cast<std::uint8_t>(raw[i]) |
                                                   static_cast<std::uint8_t>(raw[i + 1]) << 8);
      char byte = '?';
      for (unsigned b = 0; b < 256; ++b) {
        const char16_t standsFor = b >= 0x80 && b < 0xA0 ? kFrom80[b - 0x80] : char16_t(b);
        if (standsFor == character) {
          byte = static_cast<char>(b);
          break;
        }
      }
      text += byte;
    }
    return text.substr(0, text.find('\0'));
  }
  text = raw.substr(0, raw.find('\0'));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

std::optional<std::string_view> ReferenceValue(std::string_view text, std::string_view section,
                                               std::string_view key) {
  bool inSection = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (inSection) return std::nullopt;
      const std::size_t close = line.find(']');
      inSection = SameName(
          Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !SameName(Trim(line.substr(0, equals)), key)) continue;
    std::string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

std::string Show(const std::optional<std::int32_t>& value) {
  return value ? std::to_string(*value) : std::string("rejected");
}

void RequireSameInteger(std::string_view text) {
  const std::optional<std::int32_t> parsed = ParseIntegerText(text);
  const std::optional<std::int32_t> reference = ReferenceInteger(text);
  Require(parsed == reference, "integer text " + Printable(text) + " gave " + Show(parsed) +
                                   ", the rule says " + Show(reference));
}

}  // namespace

void CheckSettingsInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RequireSameInteger(text);
  RequireSameInteger(text.substr(0, text.find_first_of("\r\n")));

  const std::string& path = ScratchFile("cfg.ini");
  WriteScratchFile(path, data, size);
  const ConversionSettings settings = ReadConversionSettings(path);
  const std::string plain = ReferenceText(text);
  // The value fed to the scanner in pieces of 1 to 8 bytes, wherever they happen to cut the
  // lines, is the value read from the whole text.
  const auto inPieces = [&](std::string_view section, std::string_view key) {
    IniValueScanner scanner(section, key);
    std::size_t at = 0;
    for (std::size_t step = 1; at < text.size() && scanner.Feed(text.substr(at, step));
         step = step % 8 + 1) {
      at += step;
    }
    return scanner.Finish();
  };
  const auto textRead = [&](std::string_view section, std::string_view key,
                            std::string_view fallback) {
    const std::string read = ProfileText(text, section, key, fallback);
    Require(read.size() <= kMaxSettingsTextLength,
            "a text read longer than the profile reader gives");
    const std::optional<std::string_view> found = ReferenceValue(plain, section, key);
    Require(read == (found ? *found : fallback).substr(0, kMaxSettingsTextLength),
            "text read of " + std::string(key) + " gave " + Printable(read));
    const std::optional<std::string> pieces = inPieces(section, key);
    Require(pieces.value_or(std::string(fallback.substr(0, kMaxSettingsTextLength))) == read,
            "text read of " + std::string(key) + " in pieces gave " +
                Printable(pieces.value_or("(none)")));
    return read;
  };
  const auto integerRead = [&](std::string_view key,
                               std::string_view section =
                                   "Transparent") -> std::optional<std::int32_t> {
    const std::string read = textRead(section, key, "");
    RequireSameInteger(read);
    return ReferenceInteger(read);
  };

  Require(settings.lineTemplate == textRead("Nastaveni", "Format", kDefaultTemplate),
          "template " + Printable(settings.lineTemplate));
  Require(settings.headerPath == textRead("Nastaveni", "HeadFile", ""),
          "header path " + Printable(settings.headerPath));
  const std::optional<std::int32_t> enabled = integerRead("Enabled");
  Require(settings.transparent.has_value() == (enabled && *enabled != 0),
          "transparent colour flag");
  const std::optional<std::int32_t> red = integerRead("R");
  const std::optional<std::int32_t> green = integerRead("G");
  const std::optional<std::int32_t> blue = integerRead("B");
  const auto channel = [](const std::optional<std::int32_t>& v) {
    return static_cast<std::uint8_t>(v ? static_cast<std::uint32_t>(*v) & 0xFFu : 0u);
  };
  Require(!settings.transparent ||
              *settings.transparent == PixelColor{channel(red), channel(green), channel(blue)},
          "transparent colour channels");
  // The reads added later: the alpha threshold clamped to 0..255, the orientation on unless 0,
  // the bounds of the size 0 where absent, rejected or below 0.
  const std::optional<std::int32_t> alpha = integerRead("Alpha");
  Require(settings.alphaThreshold == (alpha ? std::clamp(*alpha, 0, 255) : kDefaultAlphaThreshold),
          "alpha threshold " + std::to_string(settings.alphaThreshold));
  const std::optional<std::int32_t> orientation = integerRead("Orientation", "Nastaveni");
  Require(settings.applyOrientation == (!orientation || *orientation != 0), "orientation flag");
  const auto bound = [](const std::optional<std::int32_t>& v) {
    return v && *v > 0 ? static_cast<std::uint32_t>(*v) : 0u;
  };
  Require(settings.maxWidth == bound(integerRead("Width", "Nastaveni")), "width bound");
  Require(settings.maxHeight == bound(integerRead("Height", "Nastaveni")), "height bound");
}

}  // namespace mozaikator::fuzz
