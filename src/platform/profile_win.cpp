// The profile reader on Windows: the system's own, so that "cfg.ini" is read exactly as every
// other Windows program reads an initialization file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>

#include "platform/profile.h"

namespace mozaikator {

std::string ReadProfileText(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view defaultText) {
  // An empty path would send the profile reader to the Windows directory.  Any other file,
  // of whatever size or kind, is the profile reader's to read.
  if (path.empty()) return std::string(defaultText.substr(0, kMaxSettingsTextLength));
  const std::string sectionName(section);
  const std::string keyName(key);
  const std::string fallback(defaultText);
  char buffer[kMaxSettingsTextLength + 1];
  const DWORD length = ::GetPrivateProfileStringA(
      sectionName.c_str(), keyName.c_str(), fallback.c_str(), buffer, sizeof buffer, path.c_str());
  // The reader keeps a cached copy of the file; drop it, so that nothing of the file
  // outlives the read.  Nothing is written.
  ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
  return std::string(buffer, std::min<DWORD>(length, kMaxSettingsTextLength));
}

}  // namespace mozaikator
