// Settings files saved as UTF-16, as Notepad saves them when told to use "Unicode", and one
// such file with what a run with it gives, the same on Linux and on Windows (code page 1252).
#pragma once

#include <string>
#include <string_view>

namespace mozaikator::utf16_test {

inline const std::string kLittleEndianMark = "\xFF\xFE";
inline const std::string kBigEndianMark = "\xFE\xFF";

// Each unit of `text` in two bytes, the low one first (little-endian) or last.
inline std::string Utf16(std::u16string_view text, bool littleEndian = true) {
  std::string bytes;
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}

// `text` as Notepad's "Unicode" file: the little-endian mark, then the units.
inline std::string NotepadUnicode(std::u16string_view text) {
  return kLittleEndianMark + Utf16(text);
}

// Every setting, with quotes, blanks, names in other cases and a comment, and a template
// that holds e acute, the euro sign and S caron (in code page 1252), omega and a character
// outside the 16-bit range (a surrogate pair: two units), which it lacks.
inline std::string UnicodeSettings() {
  return NotepadUnicode(
      u"; ulo\u017Eeno jako Unicode\r\n"
      u"[Nastaveni]\r\n"
      u"Format = \"%0:d;%1:d \u00E9\u20AC\u0160\u03C9\U0001F600 \"\r\n"
      u"HeadFile=hlavi\u00E8ka.txt\r\n"
      u"[TRANSPARENT]\r\n"
      u"enabled=1\r\nR=255\r\nG=$FF\r\nB= -1\r\n");
}
// The template and the header path that UnicodeSettings gives: what code page 1252 has in
// its bytes, "?" for the rest.  The transparent colour is 255, 255, 255.
inline const std::string kUnicodeSettingsTemplate = "%0:d;%1:d \xE9\x80\x8A??? ";
inline const std::string kUnicodeSettingsHeader = "hlavi\xE8ka.txt";
// The line of the pixel at `column`, `row` (from the bottom) with that template.
inline std::string UnicodeSettingsLine(int column, int row) {
  return std::to_string(column) + ";" + std::to_string(row) + " \xE9\x80\x8A??? ";
}

}  // namespace mozaikator::utf16_test
