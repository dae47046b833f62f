// The settings file reader: Windows initialization-file syntax, read through the profile
// reader (platform/profile.h), so that "cfg.ini" files written on Windows work unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile.h"

namespace mozaikator {

// The settings reader on one settings file.  Creating it records the path and touches no file;
// every read consults the file anew and never fails: a missing or unreadable file, section or
// key gives the default.  Nothing is ever written to the file.  The profile reader reads it
// (ReadProfileText).
class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  // The key's value exactly as read (cut to kMaxSettingsTextLength), or `defaultText`.
  std::string ReadText(std::string_view section, std::string_view key,
                       std::string_view defaultText) const;
  // The key's value by the integer text rule (ParseIntegerText); `defaultValue` when the key
  // is absent or its value is rejected.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue) const;
  // On when the key's integer is not 0; `defaultValue` when there is no integer.
  bool ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const;

 private:
  std::string path_;
};

}  // namespace mozaikator
