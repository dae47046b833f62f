// The run's settings from "cfg.ini".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/pixel_color.h"

namespace mozaikator {

inline constexpr std::string_view kDefaultTemplate = "%0:d %1:d %2:1.3f %3:1.3f %4:1.3f";

struct ConversionSettings {
  std::string lineTemplate{kDefaultTemplate};
  std::string headerPath;
  // The colour whose pixels give no line, when transparency is on.
  std::optional<PixelColor> transparent;
};

// The six reads of the settings file at `settingsPath`; whatever it lacks keeps its default.
// Never fails.
ConversionSettings ReadConversionSettings(const std::string& settingsPath);

}  // namespace mozaikator
