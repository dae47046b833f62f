// The run's settings from "cfg.ini".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mozaikator {

inline constexpr std::string_view kDefaultTemplate = "%0:d %1:d %2:1.3f %3:1.3f %4:1.3f";

struct ConversionSettings {
  std::string lineTemplate{kDefaultTemplate};
  std::string headerPath;
  bool transparentEnabled = false;
  std::uint8_t transparentRed = 0;
  std::uint8_t transparentGreen = 0;
  std::uint8_t transparentBlue = 0;
};

// The six reads of the settings file at `settingsPath`; whatever it lacks keeps its default.
// Never fails.
ConversionSettings ReadConversionSettings(const std::string& settingsPath);

}  // namespace mozaikator
