#include "settings/settings.h"

#include <algorithm>
#include <cstdint>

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
  const bool transparentEnabled = ReadInteger(settingsPath, "Transparent", "Enabled", 0) != 0;
  // A channel keeps the integer's low 8 bits: 300 gives 44, -1 gives 255.  The channels are
  // read whether or not transparency is on.
  const auto channel = [&settingsPath](const char* key) {
    return static_cast<std::uint8_t>(ReadInteger(settingsPath, "Transparent", key, 0));
  };
  const std::uint8_t red = channel("R");
  const std::uint8_t green = channel("G");
  const std::uint8_t blue = channel("B");
  if (transparentEnabled) settings.transparent = PixelColor{red, green, blue};
  // Read after the six reads of old.  A threshold outside 0 to 255 is the nearest of the two:
  // unlike a channel's, a threshold's low 8 bits would turn 256 ("only the opaque, and more")
  // into 0 ("alpha ignored").
  settings.alphaThreshold = static_cast<std::uint8_t>(std::clamp(
      ReadInteger(settingsPath, "Transparent", "Alpha", kDefaultAlphaThreshold), 0, 255));
  // Then the orientation, on unless 0, and the bounds of the mosaic's size: a value below 0
  // sets no bound, as 0 does.
  settings.applyOrientation = ReadInteger(settingsPath, "Nastaveni", "Orientation", 1) != 0;
  const auto bound = [&settingsPath](const char* key) {
    return static_cast<std::uint32_t>(std::max(ReadInteger(settingsPath, "Nastaveni", key, 0), 0));
  };
  settings.maxWidth = bound("Width");
  settings.maxHeight = bound("Height");
  return settings;
}

}  // namespace mozaikator
