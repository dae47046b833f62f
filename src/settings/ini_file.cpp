/*
 * Typed reads built in layers: a flag is read as an integer, an integer as text, and text through
 * ReadProfileText.
 */
#include "settings/ini_file.h"

#include "settings/integer_text.h"

namespace mozaikator {

std::string IniFile::ReadText(std::string_view section, std::string_view key,
                              std::string_view defaultText) const {
  return ReadProfileText(path_, section, key, defaultText);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
  return ParseIntegerText(ReadText(section, key, "")).value_or(defaultValue);
}

bool IniFile::ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const {
  // The default goes in as 1 or 0, so the comparison turns it back unchanged.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

}  // namespace mozaikator
