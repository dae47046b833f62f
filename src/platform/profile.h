// The system's own reader of initialization files, where the system has one (Windows): the
// settings file is then read exactly as every other Windows program reads such a file.  The
// syntax, and its reading where the system has no reader, is the settings' (settings/ini_text.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mozaikator {

#ifdef _WIN32
// The value of `key` in `section` of the initialization file at `path` as the system's profile
// reader (GetPrivateProfileStringA) gives it into a buffer of `capacity` bytes, its terminating
// zero included: at most capacity - 1 characters.  `defaultText`, cut alike, where the file,
// the section or the key is absent.  Nothing is written; the reader's cached copy of the file
// is dropped after the read.  The read never fails.
std::string ReadSystemProfileText(const std::string& path, std::string_view section,
                                  std::string_view key, std::string_view defaultText,
                                  std::size_t capacity);
#endif

}  // namespace mozaikator
