#include "settings/settings.h"

#include <cstdint>

#include "settings/ini_file.h"

namespace mozaikator {

ConversionSettings ReadConversionSettings(const std::string& settingsPath) {
  // The reads in this order, each with its built-in default; the file is never written.
  const IniFile ini(settingsPath);
  ConversionSettings settings;
  settings.lineTemplate = ini.ReadText("Nastaveni", "Format", kDefaultTemplate);
  settings.headerPath = ini.ReadText("Nastaveni", "HeadFile", "");
  const bool transparentEnabled = ini.ReadFlag("Transparent", "Enabled", false);
  // A channel keeps the integer's low 8 bits: 300 gives 44, -1 gives 255.  The channels are
  // read whether or not transparency is on.
  const auto channel = [&ini](const char* key) {
    return static_cast<std::uint8_t>(ini.ReadInteger("Transparent", key, 0));
  };
  const std::uint8_t red = channel("R");
  const std::uint8_t green = channel("G");
  const std::uint8_t blue = channel("B");
  if (transparentEnabled) settings.transparent = PixelColor{red, green, blue};
  return settings;
}

}  // namespace mozaikator
