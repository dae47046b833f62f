#include "settings/ini_file.h"

#include <algorithm>
#include <new>

#include "platform/failure.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace mozaikator {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Windows editors save "cfg.ini" with this mark in front when told to use UTF-8; without
// skipping it the first section's name would not be recognised.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key) {
  text = text.substr(0, text.find('\0'));
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());

  enum class Place { BeforeSections, InWantedSection, InOtherSection };
  Place place = Place::BeforeSections;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The first section of the name ends here; a later one of the same name is never read.
      if (place == Place::InWantedSection) break;
      const std::size_t close = line.find(']');
      const std::string_view name =
          Trim(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
      place = SameName(name, section) ? Place::InWantedSection : Place::InOtherSection;
      continue;
    }
    if (place != Place::InWantedSection) continue;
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

std::string ProfileText(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view defaultText) {
  const std::string_view result = FindIniValue(text, section, key).value_or(defaultText);
  return std::string(result.substr(0, kMaxSettingsTextLength));
}

#ifndef _WIN32  // Windows reads through the system's profile reader: profile_win.cpp
std::string IniFile::ReadText(std::string_view section, std::string_view key,
                              std::string_view defaultText) const {
  // The file is read anew for every key, as the profile reader does, and a file that cannot be
  // read, or is larger than any real settings file, is as good as absent.
  std::string content;
  try {
    content = ReadWholeFile(path_, kMaxSettingsFileSize);
  } catch (const Failure&) {
    content.clear();
  } catch (const std::bad_alloc&) {
    content.clear();
  }
  return ProfileText(content, section, key, defaultText);
}
#endif

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
  return ParseIntegerText(ReadText(section, key, "")).value_or(defaultValue);
}

bool IniFile::ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

}  // namespace mozaikator
