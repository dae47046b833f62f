// The run's settings from "cfg.ini" and the header file's lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// The header file's text split into lines (CR LF, LF, CR end a line; a zero byte ends the text).
std::vector<std::string> SplitHeaderText(std::string_view text);

// Hands the lines of the header file at `path` to `line`, in order, reading the file in
// blocks so that its size does not bound memory; EFOpenError when it cannot be opened.
void LoadHeaderLines(const std::string& path, const std::function<void(std::string_view)>& line);

}  // namespace mozaikator
