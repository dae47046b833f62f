// The syntax of initialization files, as the Windows profile reader reads them.
#include "settings/ini_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "settings/ini_text_testing.h"

namespace mozaikator {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Windows editors save "cfg.ini" with this mark in front when told to use UTF-8; without
// skipping it the first section's name would not be recognised.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// Notepad's "Unicode": UTF-16, little-endian, behind this mark.  The Windows profile reader
// reads such a file and hands its text over in the ANSI code page.
constexpr std::string_view kUtf16ByteOrderMark = "\xFF\xFE";

// The characters of Windows code page 1252 from 0x80 to 0x9F; the rest of it is Latin-1.  The
// five positions the code page leaves free stand for the control characters of their number,
// as in Windows' own table.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte of code page 1252 for one UTF-16 unit, or "?" (Windows' default character) for a
// unit it lacks; each unit of a surrogate pair is one such.
char Windows1252Byte(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (std::size_t i = 0; i < std::size(kWindows1252High); ++i) {
    if (kWindows1252High[i] == unit) return static_cast<char>(0x80 + i);
  }
  return '?';
}

#ifndef _WIN32
// Outside Windows the file is read in blocks of this size: memory stays the same whatever its
// size.
constexpr std::size_t kReadBlockSize = 64 * 1024;
#endif

}  // namespace

void IniValueScanner::NameMatch::Start() {
  matched_ = 0;
  pendingBlanks_.clear();
  failed_ = false;
}

void IniValueScanner::NameMatch::Add(char c) {
  if (failed_) return;
  if (IsBlank(c)) {
    // Blanks in front of the name are not part of it; blanks after it count only when more
    // of the name follows, and then one more than the wanted name has room for already
    // settles that it does not match.
    if (matched_ > 0 && matched_ + pendingBlanks_.size() <= wanted_.size()) pendingBlanks_ += c;
    return;
  }
  for (const char blank : pendingBlanks_) Take(blank);
  pendingBlanks_.clear();
  Take(c);
}

void IniValueScanner::NameMatch::Take(char c) {
  if (failed_) return;
  if (matched_ == wanted_.size() || FoldAscii(c) != FoldAscii(wanted_[matched_])) {
    failed_ = true;
    return;
  }
  ++matched_;
}

IniValueScanner::IniValueScanner(std::string_view section, std::string_view key)
    : section_(section), key_(key), sectionName_(section_), keyName_(key_) {}

bool IniValueScanner::Feed(std::string_view piece) {
  const char* at = piece.data();
  const char* const end = at + piece.size();
  while (at != end && state_ != State::kDone) {
    if (utf16_) {
      TakeUtf16Byte(*at++);
      continue;
    }
    if (state_ == State::kSkipLine) {
      // Lines passed over are most of a large file: found in one search, up to the end of
      // the line or a zero byte in front of it.
      const auto* lineEnd =
          static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      const char* const stop = lineEnd != nullptr ? lineEnd : end;
      const auto* zero =
          static_cast<const char*>(std::memchr(at, '\0', static_cast<std::size_t>(stop - at)));
      at = zero != nullptr ? zero : stop;
      if (at == end) break;
    }
    Take(*at++);
  }
  return state_ != State::kDone;
}

void IniValueScanner::Take(char c) {
  if (c == '\0') {
    // A zero byte ends the text.
    Finish();
    return;
  }
  switch (state_) {
    case State::kByteOrderMark:
      if (markMatched_ == 0) {
        mark_ = c == kUtf16ByteOrderMark[0] ? kUtf16ByteOrderMark : kUtf8ByteOrderMark;
      }
      if (c == mark_[markMatched_]) {
        if (++markMatched_ == mark_.size()) {
          state_ = State::kLineStart;
          utf16_ = mark_ == kUtf16ByteOrderMark;
        }
        return;
      }
      // Not a mark after all: its bytes so far are text.
      state_ = State::kLineStart;
      for (std::size_t i = 0; i < markMatched_; ++i) Take(mark_[i]);
      Take(c);
      return;
    case State::kLineStart:
      LineStart(c);
      return;
    case State::kSkipLine:
      if (c == '\n') state_ = State::kLineStart;
      return;
    case State::kSectionName:
      if (c == ']' || c == '\n') {
        place_ = sectionName_.Matches() ? Place::kInWantedSection : Place::kInOtherSection;
        state_ = c == '\n' ? State::kLineStart : State::kSkipLine;
        return;
      }
      sectionName_.Add(c);
      return;
    case State::kKeyName:
      if (c == '\n') {  // a line without "=" is ignored
        state_ = State::kLineStart;
      } else if (c == '=') {
        if (keyName_.Matches()) {
          state_ = State::kValue;
          value_.clear();
          valueLength_ = 0;
          trimmedLength_ = 0;
        } else {
          state_ = State::kSkipLine;
        }
      } else {
        keyName_.Add(c);
      }
      return;
    case State::kValue:
      if (c == '\n') {
        EndValue();
        return;
      }
      if (valueLength_ == 0 && IsBlank(c)) return;
      ++valueLength_;
      // Enough for the longest text a read gives, after a quote in front.
      if (value_.size() <= kMaxSettingsTextLength) value_ += c;
      if (!IsBlank(c)) {
        trimmedLength_ = valueLength_;
        lastNonBlank_ = c;
      }
      return;
    case State::kDone:
      return;
  }
}

void IniValueScanner::TakeUtf16Byte(char c) {
  if (!unitStarted_) {
    unitLow_ = c;
    unitStarted_ = true;
    return;
  }
  unitStarted_ = false;
  Take(Windows1252Byte(static_cast<char16_t>(static_cast<unsigned char>(unitLow_) |
                                             static_cast<unsigned char>(c) << 8)));
}

void IniValueScanner::LineStart(char c) {
  if (IsBlank(c) || c == '\n') return;
  if (c == '[') {
    // The first section of the name ends here; a later one of the same name is never read.
    if (place_ == Place::kInWantedSection) {
      state_ = State::kDone;
      return;
    }
    sectionName_.Start();
    state_ = State::kSectionName;
  } else if (c != ';' && place_ == Place::kInWantedSection) {
    keyName_.Start();
    keyName_.Add(c);
    state_ = State::kKeyName;
  } else {
    state_ = State::kSkipLine;  // a comment, or a line of another section
  }
}

void IniValueScanner::EndValue() {
  std::string_view value(value_);
  value = value.substr(
      0, static_cast<std::size_t>(std::min<std::uint64_t>(trimmedLength_, value.size())));
  if (trimmedLength_ >= 2 && IsQuote(value.front()) && lastNonBlank_ == value.front()) {
    // The closing quote lies beyond the kept characters when the value is long.
    value = value.substr(
        1, static_cast<std::size_t>(std::min<std::uint64_t>(trimmedLength_ - 2, value.size() - 1)));
  }
  found_ = std::string(value.substr(0, kMaxSettingsTextLength));
  state_ = State::kDone;
}

std::optional<std::string> IniValueScanner::Finish() {
  if (state_ == State::kValue) EndValue();
  state_ = State::kDone;
  return found_;
}

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
  IniValueScanner scanner(section, key);
  scanner.Feed(text);
  return scanner.Finish();
}

std::string ProfileText(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view defaultText) {
  return FindIniValue(text, section, key)
      .value_or(std::string(defaultText.substr(0, kMaxSettingsTextLength)));
}

std::string ReadProfileText(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view defaultText) {
#ifdef _WIN32
  return ReadSystemProfileText(path, section, key, defaultText, kMaxSettingsTextLength + 1);
#else
  // The file is read anew for every key, as the profile reader does, and only as far as the
  // answer needs; anything but a regular file is as good as absent.
  IniValueScanner scanner(section, key);
  std::vector<char> block(kReadBlockSize);
  ReadRegularFile(path, block, [&](std::string_view piece) { return scanner.Feed(piece); });
  return scanner.Finish().value_or(std::string(defaultText.substr(0, kMaxSettingsTextLength)));
#endif
}

}  // namespace mozaikator
