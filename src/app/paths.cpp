/*
 * Works out path strings byte by byte: where the script goes, and which settings file a run reads.
 * The delimiter rules all rest on LastOf, which the directory, file name and extension functions
 * share. For the settings, SettingsCandidatesFor joins the places beside the executable, in the
 * user's directory and system-wide, and FirstSettingsFile picks one. An empty string stands for a
 * place that is unknown and is left out of the candidates.
 */
#include "app/paths.h"

#include <cstddef>
#include <utility>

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
    // Steps over the second byte. If a lead byte ends the path, `i` passes the size by one, which
    // the `<` in the loop still stops.
    if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(path[i]))) ++i;
  }
  return found;
}

}  // namespace

std::string DirectoryPart(std::string_view path, const PathDelimiters& delimiters) {
  const std::size_t last = LastOf(path, delimiters.bytes, delimiters.isLeadByte);
  // The delimiter stays, so a file name can be appended directly: "a/b.png" gives "a/".
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string FileNamePart(std::string_view path, const PathDelimiters& delimiters) {
  const std::size_t last = LastOf(path, delimiters.bytes, delimiters.isLeadByte);
  // A path that ends in its delimiter gives an empty name, as substr at exactly the size is
  // allowed.
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string ReplaceExtension(std::string_view path, std::string_view extension,
                             const PathDelimiters& delimiters) {
  // Searching for the dot together with the delimiters keeps a dot in a directory name from being
  // taken for an extension: "a.b/c" finds the "/" and becomes "a.b/c.sqs", while "a.b/c.png" finds
  // the last dot and becomes "a.b/c.sqs" too.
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
    // A home of "/" thus gives "/.config", not "//.config".
    if (!directory.ends_with('/')) directory += '/';
    directory += ".config";
  } else {
    return {};
  }
  if (!directory.ends_with('/')) directory += '/';
  return directory + "mozaikator/cfg.ini";
}

std::vector<std::string> SystemSettingsPathsFor(std::optional<std::string_view> xdgConfigDirs) {
  std::string_view list = xdgConfigDirs && !xdgConfigDirs->empty() ? *xdgConfigDirs : "/etc/xdg";
  std::vector<std::string> paths;
  while (true) {
    const std::size_t colon = list.find(':');
    // Without a colon the count is npos, which takes the rest of the list. "/a::b:/c/" yields
    // "/a/mozaikator/cfg.ini" and "/c/mozaikator/cfg.ini".
    const std::string_view entry = list.substr(0, colon);
    if (entry.starts_with('/')) {
      std::string path(entry);
      if (!path.ends_with('/')) path += '/';
      paths.push_back(path + "mozaikator/cfg.ini");
    }
    // Must come before the prefix is removed: npos + 1 wraps to 0, so the last entry would be read
    // again without end.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return paths;
}

std::vector<std::string> SettingsCandidatesFor(std::string_view executablePath,
                                               const SettingsEnvironment& environment) {
  std::vector<std::string> candidates;
  if (std::string beside = SettingsPathFor(executablePath); !beside.empty())
    candidates.push_back(std::move(beside));
  if (std::string user = UserSettingsPathFor(environment.xdgConfigHome, environment.home);
      !user.empty())
    candidates.push_back(std::move(user));
  for (std::string& system : SystemSettingsPathsFor(environment.xdgConfigDirs))
    candidates.push_back(std::move(system));
  return candidates;
}

std::string FirstSettingsFile(const std::vector<std::string>& candidates,
                              const std::function<bool(const std::string&)>& isRegularFile) {
  for (const std::string& candidate : candidates) {
    if (isRegularFile(candidate)) return candidate;
  }
  return candidates.empty() ? std::string() : candidates.front();
}

std::string SettingsPath() {
  const std::string executable = ExecutablePath();
  // Here the path is returned without a look at whether the file exists, and the environment is
  // not consulted.
  if (!kUserSettingsDirectory) return SettingsPathFor(executable);
  // These three must outlive the call below, because SettingsEnvironment holds only views of their
  // text.
  const std::optional<std::string> xdgConfigHome = EnvironmentVariable("XDG_CONFIG_HOME");
  const std::optional<std::string> home = EnvironmentVariable("HOME");
  const std::optional<std::string> xdgConfigDirs = EnvironmentVariable("XDG_CONFIG_DIRS");
  return FirstSettingsFile(SettingsCandidatesFor(executable, {xdgConfigHome, home, xdgConfigDirs}),
                           IsRegularFile);
}

bool ScriptWouldOverwritePicture(std::string_view picturePath, std::string_view scriptPath,
                                 bool ignoreCase) {
  if (picturePath.size() != scriptPath.size()) return false;
  for (std::size_t i = 0; i < picturePath.size(); ++i) {
    char a = picturePath[i];
    char b = scriptPath[i];
    if (ignoreCase) {
      // Folds ASCII letters only, whatever the locale; other bytes must match exactly. Picture
      // "A.SQS" has the script path "A.sqs", equal only with `ignoreCase`.
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    }
    if (a != b) return false;
  }
  return true;
}

}  // namespace mozaikator
