#include "settings/settings.h"

#include "settings/ini_text.h"
#include "settings/integer_text.h"

namespace mozaikator {

namespace {

// The key's value by the integer text rule (ParseIntegerText); `defaultValue` when the key is
// absent or its value is rejected.
std::int32_t ReadInteger(const std::string& path, std::string_view section, std::string_view key,
                         std::int32_t defaultValue) {
  return ParseIntegerText(ReadProfileText(path, section, key, "")).value_or(defaultValue);
}

}  // namespace

ConversionSettings ReadConversionSettings(const std::string& settingsPath) {
  // The reads in this order, each with its built-in default; the file is consulted anew for
  // every read and never written.
  ConversionSettings settings;
  settings.lineTemplate = ReadProfileText(settingsPath, "Nastaveni", "Format", kDefaultTemplate);
  settings.headerPath = ReadProfileText(settingsPath, "Nastaveni", "HeadFile", "");
  // On when the key's integer is not 0.
  settings.transparentEnabled = ReadInteger(settingsPath, "Transparent", "Enabled", 0) != 0;
  // A channel keeps the integer's low 8 bits: 300 gives 44, -1 gives 255.
  settings.transparentRed =
      static_cast<std::uint8_t>(ReadInteger(settingsPath, "Transparent", "R", 0));
  settings.transparentGreen =
      static_cast<std::uint8_t>(ReadInteger(settingsPath, "Transparent", "G", 0));
  settings.transparentBlue =
      static_cast<std::uint8_t>(ReadInteger(settingsPath, "Transparent", "B", 0));
  return settings;
}

}  // namespace mozaikator
