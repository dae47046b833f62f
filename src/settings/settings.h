// The run's settings from "cfg.ini".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pixel_color.h"

namespace mozaikator {

inline constexpr std::string_view kDefaultTemplate = "%0:d %1:d %2:1.3f %3:1.3f %4:1.3f";
inline constexpr std::uint8_t kDefaultAlphaThreshold = 128;

struct ConversionSettings {
  std::string lineTemplate{kDefaultTemplate};
  std::string headerPath;
  // The colour whose pixels give no line, when transparency is on.
  std::optional<PixelColor> transparent;
  // Pixels whose alpha (in a picture that has alphas) is below it give no line; 0: alpha is
  // ignored.
  std::uint8_t alphaThreshold = kDefaultAlphaThreshold;
  // The orientation a picture's file records is applied (the picture upright); off: the pixels
  // as stored.
  bool applyOrientation = true;
  // Bounds of the mosaic's size (0: none): a larger picture is shrunk to fit both.
  std::uint32_t maxWidth = 0;
  std::uint32_t maxHeight = 0;
};

// The reads of the settings file at `settingsPath`; whatever it lacks keeps its default.
// Never fails.
ConversionSettings ReadConversionSettings(const std::string& settingsPath);

}  // namespace mozaikator
