// The profile reader on Windows: the system's own, so that "cfg.ini" is read exactly as every
// other Windows program reads an initialization file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/profile.h"

namespace mozaikator {

std::string ReadSystemProfileText(const std::string& path, std::string_view section,
                                  std::string_view key, std::string_view defaultText,
                                  std::size_t capacity) {
  const std::size_t longest = capacity > 0 ? capacity - 1 : 0;
  // An empty path would send the profile reader to the Windows directory.  Any other file,
  // of whatever size or kind, is the profile reader's to read.
  if (path.empty() || capacity == 0) return std::string(defaultText.substr(0, longest));
  const std::string sectionName(section);
  const std::string keyName(key);
  const std::string fallback(defaultText);
  std::vector<char> buffer(capacity);
  const DWORD length =
      ::GetPrivateProfileStringA(sectionName.c_str(), keyName.c_str(), fallback.c_str(),
                                 buffer.data(), static_cast<DWORD>(capacity), path.c_str());
  // The reader keeps a cached copy of the file; drop it, so that nothing of the file
  // outlives the read.  Nothing is written.
  ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
  return std::string(buffer.data(), std::min<std::size_t>(length, longest));
}

}  // namespace mozaikator
