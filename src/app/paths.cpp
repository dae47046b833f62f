#include "app/paths.h"

#include <cstddef>

#include "platform/environment.h"
#include "platform/files.h"

namespace mozaikator {

namespace {

// Index of the last byte of `path` that is in `wanted` and does not stand as the second byte
// of a double-byte character; npos when there is none.  The path must be walked from its
// start, since only there is it known which bytes open a character.
std::size_t LastOf(std::string_view path, std::string_view wanted, LeadBytePredicate isLeadByte) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (wanted.find(path[i]) != std::string_view::npos) found = i;
    if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(path[i]))) ++i;
  }
  return found;
}

}  // namespace

std::string DirectoryPart(std::string_view path, const PathDelimiters& delimiters) {
  const std::size_t last = LastOf(path, delimiters.bytes, delimiters.isLeadByte);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string FileNamePart(std::string_view path, const PathDelimiters& delimiters) {
  const std::size_t last = LastOf(path, delimiters.bytes, delimiters.isLeadByte);
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string ReplaceExtension(std::string_view path, std::string_view extension,
                             const PathDelimiters& delimiters) {
  std::string wanted(delimiters.bytes);
  wanted += '.';
  const std::size_t last = LastOf(path, wanted, delimiters.isLeadByte);
  std::string result(last != std::string_view::npos && path[last] == '.' ? path.substr(0, last)
                                                                         : path);
  result += extension;
  return result;
}

std::string ScriptPathFor(std::string_view picturePath) {
  return ReplaceExtension(picturePath, ".sqs", kNativePathDelimiters);
}

std::string SettingsPathFor(std::string_view executablePath) {
  if (executablePath.empty()) return {};
  return DirectoryPart(executablePath, kNativePathDelimiters) + "cfg.ini";
}

std::string UserSettingsPathFor(std::optional<std::string_view> xdgConfigHome,
                                std::optional<std::string_view> home) {
  std::string directory;
  if (xdgConfigHome && xdgConfigHome->starts_with('/')) {
    directory = *xdgConfigHome;
  } else if (home && !home->empty()) {
    directory = *home;
    if (!directory.ends_with('/')) directory += '/';
    directory += ".config";
  } else {
    return {};
  }
  if (!directory.ends_with('/')) directory += '/';
  return directory + "mozaikator/cfg.ini";
}

std::string SettingsPath() {
  std::string beside = SettingsPathFor(ExecutablePath());
  if (kUserSettingsDirectory && !IsRegularFile(beside)) {
    std::string user =
        UserSettingsPathFor(EnvironmentVariable("XDG_CONFIG_HOME"), EnvironmentVariable("HOME"));
    if (!user.empty()) return user;
  }
  return beside;
}

bool ScriptWouldOverwritePicture(std::string_view picturePath, std::string_view scriptPath,
                                 bool ignoreCase) {
  if (picturePath.size() != scriptPath.size()) return false;
  for (std::size_t i = 0; i < picturePath.size(); ++i) {
    char a = picturePath[i];
    char b = scriptPath[i];
    if (ignoreCase) {
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    }
    if (a != b) return false;
  }
  return true;
}

}  // namespace mozaikator
