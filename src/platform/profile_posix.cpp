// The profile reader outside Windows: this program's own reading of initialization files.
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"

namespace mozaikator {

namespace {

// The file is read in blocks of this size: memory stays the same whatever its size.
constexpr std::size_t kReadBlockSize = 64 * 1024;

}  // namespace

std::string ReadProfileText(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view defaultText) {
  // The file is read anew for every key, as the profile reader does, and only as far as the
  // answer needs; anything but a regular file is as good as absent.
  IniValueScanner scanner(section, key);
  std::vector<char> block(kReadBlockSize);
  ReadRegularFile(path, block, [&](std::string_view piece) { return scanner.Feed(piece); });
  return scanner.Finish().value_or(std::string(defaultText.substr(0, kMaxSettingsTextLength)));
}

}  // namespace mozaikator
