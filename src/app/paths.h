// The two path rules the driver relies on (directory part, extension replacement) and the
// paths built from them.  The rules work on bytes and are parameterised by the bytes that
// end a directory name, so that the Windows rules ("\" and ":") and the POSIX rule ("/") are
// one piece of code.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansi.h"
#include "platform/file_names.h"

namespace mozaikator {

// Whether a byte opens a double-byte character of the ANSI code page (then the byte after it
// never counts as a delimiter).  Null for single-byte code pages.
using LeadBytePredicate = bool (*)(unsigned char);

struct PathDelimiters {
  std::string_view bytes;  // the bytes that end a directory name
  LeadBytePredicate isLeadByte = nullptr;
};

inline constexpr PathDelimiters kWindowsPathDelimiters{"\\:"};
inline constexpr PathDelimiters kPosixPathDelimiters{"/"};
inline constexpr PathDelimiters kNativePathDelimiters{kPathDelimiterBytes, kAnsiLeadByte};

// The path up to and including its last delimiter; empty when it holds none.
std::string DirectoryPart(std::string_view path, const PathDelimiters& delimiters);

// The path without its directory part.
std::string FileNamePart(std::string_view path, const PathDelimiters& delimiters);

// When the last byte of the path that is "." or a delimiter is a ".", the path before that
// dot followed by `extension`; otherwise the whole path followed by `extension`.
std::string ReplaceExtension(std::string_view path, std::string_view extension,
                             const PathDelimiters& delimiters);

// The picture path with its extension replaced by ".sqs".
std::string ScriptPathFor(std::string_view picturePath);

// "cfg.ini" in the directory of the executable at `executablePath`; empty when that path is
// unknown, so that no settings file is read from some other directory.
std::string SettingsPathFor(std::string_view executablePath);

// "mozaikator/cfg.ini" in the user's configuration directory of the XDG base-directory
// convention: `xdgConfigHome` when it is an absolute path, otherwise (unset, empty or
// relative, which the convention declares invalid) ".config" in `home`.  Empty when neither
// names a directory (`home` unset or empty too).
std::string UserSettingsPathFor(std::optional<std::string_view> xdgConfigHome,
                                std::optional<std::string_view> home);

// "mozaikator/cfg.ini" in each system-wide configuration directory of the XDG base-directory
// convention, in order of preference: the directories of `xdgConfigDirs`, a list separated by
// ":", or "/etc/xdg" when it is unset or empty.  Relative entries (empty ones included) are
// no configuration directories and are skipped.
std::vector<std::string> SystemSettingsPathsFor(std::optional<std::string_view> xdgConfigDirs);

// The environment variables that decide where settings files are looked for.
struct SettingsEnvironment {
  std::optional<std::string_view> xdgConfigHome;
  std::optional<std::string_view> home;
  std::optional<std::string_view> xdgConfigDirs;
};

// The places a settings file is looked for, in order: "cfg.ini" beside the executable (when
// its path is known), then the user's own (UserSettingsPathFor), then the system-wide ones
// (SystemSettingsPathsFor).
std::vector<std::string> SettingsCandidatesFor(std::string_view executablePath,
                                               const SettingsEnvironment& environment);

// The first candidate for which `isRegularFile` holds; when none does, the first candidate
// (whose absence gives the defaults), or empty when there is none.
std::string FirstSettingsFile(const std::vector<std::string>& candidates,
                              const std::function<bool(const std::string&)>& isRegularFile);

// The settings file of this run: "cfg.ini" beside the running executable; on systems other
// than Windows, when no regular file is there, the first regular file among the user's own
// (XDG_CONFIG_HOME and HOME) and the system-wide ones (XDG_CONFIG_DIRS).
std::string SettingsPath();

// Whether writing the script would overwrite the picture: the script path names the picture
// path itself (the picture already has the extension ".sqs").  `ignoreCase` for file systems
// that ignore the case of ASCII letters.
bool ScriptWouldOverwritePicture(std::string_view picturePath, std::string_view scriptPath,
                                 bool ignoreCase);

}  // namespace mozaikator
