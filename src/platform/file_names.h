// How this system writes and compares file names, for the path rules of the program.
#pragma once

#include <string_view>

namespace mozaikator {

#ifdef _WIN32
// "\" and ":" end a directory name (C:\data\obraz.bmp, C:obraz.bmp).
inline constexpr std::string_view kPathDelimiterBytes = "\\:";
// Letter case does not tell two names apart.
inline constexpr bool kFileNamesIgnoreCase = true;
// Settings live beside the program alone: Windows has no per-user place the program looks in.
inline constexpr bool kUserSettingsDirectory = false;
#else
inline constexpr std::string_view kPathDelimiterBytes = "/";
inline constexpr bool kFileNamesIgnoreCase = false;
// A user's settings may also live under $XDG_CONFIG_HOME (or ~/.config).
inline constexpr bool kUserSettingsDirectory = true;
#endif

}  // namespace mozaikator
