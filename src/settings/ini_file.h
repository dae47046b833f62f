// The settings file reader: Windows initialization-file syntax, read the way the Windows
// profile reader reads it, so that "cfg.ini" files written on Windows work unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mozaikator {

// A text read delivers at most this many characters (the profile reader's 2048-byte buffer
// less its terminating zero); longer values are cut.
inline constexpr std::size_t kMaxSettingsTextLength = 2047;

// A settings file larger than this, or one that cannot be read at all, counts as absent: every
// read gives its default.  Real settings files are a few hundred bytes.
inline constexpr std::size_t kMaxSettingsFileSize = 1024 * 1024;

// The value of `key` in `section` of the initialization-file text `text`, or nothing when the
// section or the key is absent.  The syntax:
// - lines end in LF or CR LF; a zero byte ends the text; a UTF-8 byte-order mark at the very
//   start is skipped;
// - blanks (space, tab, CR, VT, FF) around section names, key names and values are ignored;
// - a line whose first non-blank character is ";" is a comment;
// - a line whose first non-blank character is "[" starts a section named by what follows up to
//   the first "]" (up to the end of the line when there is none);
// - any other line that holds "=" is a key: the name before the first "=", the value after
//   it; a line without "=" is ignored, and so are keys in front of the first section;
// - one pair of matching quotes (double or single) around the whole value is removed;
// - names match regardless of the case of ASCII letters; only the first section of a name is
//   searched, and in it the first key of a name counts.
// The value is a view into `text`.
std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key);

// The text read over the file content `text` (an absent file reads as the empty text): the
// key's value, or `defaultText` when there is none, cut to kMaxSettingsTextLength characters.
std::string ProfileText(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view defaultText);

// The settings reader on one settings file.  Creating it records the path and touches no file;
// every read consults the file anew and never fails: a missing or unreadable file, section or
// key gives the default.  Nothing is ever written to the file.
class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // The key's value exactly as read (cut to kMaxSettingsTextLength), or `defaultText`.
  std::string ReadText(std::string_view section, std::string_view key,
                       std::string_view defaultText) const;
  // The key's value by the integer text rule (ParseIntegerText); `defaultValue` when the key
  // is absent or its value is rejected.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue) const;
  // On when the key's integer is not 0; `defaultValue` when there is no integer.
  bool ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const;

 private:
  std::string path_;
};

}  // namespace mozaikator
