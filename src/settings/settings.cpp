#include "settings/settings.h"

#include "settings/ini_file.h"

namespace mozaikator {

ConversionSettings ReadConversionSettings(const std::string& settingsPath) {
  // The reads in this order, each with its built-in default; the file is never written.
  const IniFile ini(settingsPath);
  ConversionSettings settings;
  settings.lineTemplate = ini.ReadText("Nastaveni", "Format", kDefaultTemplate);
  settings.headerPath = ini.ReadText("Nastaveni", "HeadFile", "");
  settings.transparentEnabled = ini.ReadFlag("Transparent", "Enabled", false);
  // A channel keeps the integer's low 8 bits: 300 gives 44, -1 gives 255.
  settings.transparentRed = static_cast<std::uint8_t>(ini.ReadInteger("Transparent", "R", 0));
  settings.transparentGreen = static_cast<std::uint8_t>(ini.ReadInteger("Transparent", "G", 0));
  settings.transparentBlue = static_cast<std::uint8_t>(ini.ReadInteger("Transparent", "B", 0));
  return settings;
}

}  // namespace mozaikator
