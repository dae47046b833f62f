// The settings file's syntax: the value of a key in a section of a Windows initialization
// file, so that "cfg.ini" files written on Windows work unchanged.  On Windows the system's
// own profile reader reads the file (platform/profile.h); elsewhere this program's stand-in,
// IniValueScanner, reads the same syntax over a file of any size.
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

// The value of `key` in `section` of initialization-file text that arrives in pieces of any
// size, so that a file of any size is read in bounded memory: a few kilobytes, whatever the
// length of its lines.  The syntax:
// - lines end in LF or CR LF; a zero byte ends the text; a UTF-8 byte-order mark at the very
//   start is skipped;
// - a UTF-16 little-endian byte-order mark (FF FE) at the very start makes the rest UTF-16
//   little-endian text, read as if saved in Windows code page 1252: each 16-bit unit becomes
//   its byte in that code page, or "?" where the code page has none; a unit 0 ends the text,
//   a last odd byte is dropped;
// - blanks (space, tab, CR, VT, FF) around section names, key names and values are ignored;
// - a line whose first non-blank character is ";" is a comment;
// - a line whose first non-blank character is "[" starts a section named by what follows up to
//   the first "]" (up to the end of the line when there is none);
// - any other line that holds "=" is a key: the name before the first "=", the value after
//   it; a line without "=" is ignored, and so are keys in front of the first section;
// - one pair of matching quotes (double or single) around the whole value is removed;
// - names match regardless of the case of ASCII letters; only the first section of a name is
//   searched, and in it the first key of a name counts.
// Lines have no length limit: only the first kMaxSettingsTextLength characters of the found
// value are kept (with its first character and its last non-blank one, which decide the
// quotes), and names are compared as they arrive.
class IniValueScanner {
 public:
  IniValueScanner(std::string_view section, std::string_view key);
  IniValueScanner(const IniValueScanner&) = delete;
  IniValueScanner& operator=(const IniValueScanner&) = delete;

  // The next piece of the text.  Returns false once the answer is settled (the key found, its
  // section ended, or a zero byte ended the text): nothing further need be read.
  bool Feed(std::string_view piece);
  // The end of the text: the key's value cut to kMaxSettingsTextLength characters, or nothing
  // when the section or the key is absent.
  std::optional<std::string> Finish();

 private:
  // Compares a name with the wanted one character by character, blanks around it ignored.
  class NameMatch {
   public:
    explicit NameMatch(std::string_view wanted) : wanted_(wanted) {}
    void Start();
    void Add(char c);
    bool Matches() const { return !failed_ && matched_ == wanted_.size(); }

   private:
    void Take(char c);
    std::string_view wanted_;
    std::size_t matched_ = 0;
    std::string pendingBlanks_;  // inside the name once a non-blank follows them
    bool failed_ = false;
  };

  enum class State { kByteOrderMark, kLineStart, kSkipLine, kSectionName, kKeyName, kValue, kDone };
  enum class Place { kBeforeSections, kInWantedSection, kInOtherSection };

  void Take(char c);
  void TakeUtf16Byte(char c);
  void LineStart(char c);
  void EndValue();

  std::string section_;
  std::string key_;
  NameMatch sectionName_;
  NameMatch keyName_;
  State state_ = State::kByteOrderMark;
  Place place_ = Place::kBeforeSections;
  std::string_view mark_;  // the byte-order mark the first bytes may be
  std::size_t markMatched_ = 0;
  bool utf16_ = false;  // the text after the mark is UTF-16, a unit in two bytes
  bool unitStarted_ = false;
  char unitLow_ = 0;  // the first byte of a unit, until its second arrives
  // The value after its leading blanks: its first characters, how many characters reach up
  // to its last non-blank one, and that character.
  std::string value_;
  std::uint64_t valueLength_ = 0;
  std::uint64_t trimmedLength_ = 0;
  char lastNonBlank_ = 0;
  std::optional<std::string> found_;
};

// The value of `key` in `section` of the initialization file at `path`, or `defaultText` when
// the file, the section or the key is absent; cut to kMaxSettingsTextLength characters.  The
// file is read anew for every call and never written; the read never fails.  Outside Windows
// only a regular file (or a link to one) is read: a directory, pipe, device or socket of that
// name counts as absent, and the read never waits on it.
std::string ReadProfileText(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view defaultText);

}  // namespace mozaikator
