// Reading the settings file's syntax from a whole text, for the tests and the fuzz checks: the
// program itself reads the file (ReadProfileText, ini_text.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mozaikator {

// The value of `key` in `section` of the whole text `text` (IniValueScanner), cut to
// kMaxSettingsTextLength characters, or nothing when the section or the key is absent.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// The text read over the file content `text` (an absent file reads as the empty text): the
// key's value, or `defaultText` when there is none, cut to kMaxSettingsTextLength characters.
std::string ProfileText(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view defaultText);

}  // namespace mozaikator
