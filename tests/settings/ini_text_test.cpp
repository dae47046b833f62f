/*
 * Checks the lookup of an INI value in text that may arrive in pieces and may be bytes or UTF-16.
 * Each syntax case is looked up in the whole text by FindIniValue and then again through an
 * IniValueScanner fed one, two and three bytes at a time, and both ways must agree with the table.
 * The ProfileText tests add the default and the limit of 2047 characters. UTF-16 input is built by
 * the helpers of utf16_test, and its values are expected as bytes of code page 1252.
 */
#include "settings/ini_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ini_text_testing.h"
#include "support/utf16_text.h"

namespace mozaikator {
namespace {

using namespace std::string_literals;
using utf16_test::kBigEndianMark;
using utf16_test::kLittleEndianMark;
using utf16_test::NotepadUnicode;
using utf16_test::Utf16;

struct IniCase {
  const char* what;
  // The bytes as a file would hold them. Literals with a zero byte inside carry the s suffix, and
  // UTF-16 texts append u'\0' explicitly, because a plain literal would be taken only up to the
  // zero.
  std::string text;
  // A key with an empty value gives an empty string, not nothing. ProfileText depends on the
  // difference: for "Format=''" it returns the empty value and not the default.
  std::optional<std::string> value;  // of [Nastaveni] Format; nothing: absent
};

class IniSyntax : public ::testing::TestWithParam<IniCase> {};

// Comparing the optionals directly covers presence and content in one step, so no value is
// dereferenced here.
TEST_P(IniSyntax, FindsTheValueAsTheWindowsReaderDoes) {
  const IniCase& c = GetParam();
  EXPECT_EQ(FindIniValue(c.text, "Nastaveni", "Format"), c.value);
  // The same value whatever pieces the text arrives in, down to single bytes.
  for (std::size_t step = 1; step <= 3; ++step) {
    // A new scanner for each step, since it carries its state from one Feed to the next. Steps of
    // 1 and 3 also part the two bytes of UTF-16 units and the bytes of the marks.
    IniValueScanner scanner("Nastaveni", "Format");
    // Feed returns false once it wants no more text, which ends the loop early; Finish is called
    // in either case. substr shortens the last piece, so 7 bytes in steps of 3 arrive as 3, 3 and
    // 1.
    for (std::size_t at = 0;
         at < c.text.size() && scanner.Feed(std::string_view(c.text).substr(at, step));
         at += step) {
    }
    EXPECT_EQ(scanner.Finish(), c.value) << "in pieces of " << step;
  }
}

// A mark counts only when whole and at the very start. Otherwise it is text, and a line with text
// before its bracket opens no section, which is why the case with part of a mark finds y in the
// second [Nastaveni]. Without the little-endian mark, UTF-16 is read as bytes and its first zero
// byte ends the text. Behind the mark, only a whole unit of 0 does. Units are converted one by
// one, so a surrogate pair gives two question marks. The cases with 5000 blanks and a comment of
// 200000 characters show that long stretches do not disturb the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniSyntax,
    ::testing::Values(
        IniCase{"lf", "[Nastaveni]\nFormat=%d\n", "%d"},
        IniCase{"crlf", "[Nastaveni]\r\nFormat=%d\r\nHeadFile=h\r\n", "%d"},
        IniCase{"no final break", "[Nastaveni]\r\nFormat=%d", "%d"},
        IniCase{"names regardless of case", "[NASTAVENI]\nformat=%d\n", "%d"},
        IniCase{"blanks around names and values", "  [ Nastaveni ]  \n \t Format \t=  %d %f \t\r\n",
                "%d %f"},
        IniCase{"double quotes", "[Nastaveni]\nFormat=\" %d \"\n", " %d "},
        IniCase{"single quotes", "[Nastaveni]\nFormat=' %d '\n", " %d "},
        IniCase{"empty quotes", "[Nastaveni]\nFormat=\"\"\n", ""},
        IniCase{"only one pair of quotes", "[Nastaveni]\nFormat=\"\"a\"\"\n", "\"a\""},
        IniCase{"mismatched quotes stay", "[Nastaveni]\nFormat=\"a'\n", "\"a'"},
        IniCase{"lone quote stays", "[Nastaveni]\nFormat=\"\n", "\""},
        IniCase{"quote on one side stays", "[Nastaveni]\nFormat=\"a\n", "\"a"},
        IniCase{"empty value", "[Nastaveni]\nFormat=\n", ""},
        IniCase{"equals signs in the value", "[Nastaveni]\nFormat=a=b=c\n", "a=b=c"},
        IniCase{"comment line", "[Nastaveni]\n;Format=x\n  ; Format=y\nFormat=z\n", "z"},
        IniCase{"semicolon inside a value is kept", "[Nastaveni]\nFormat=a ; b\n", "a ; b"},
        IniCase{"first key wins", "[Nastaveni]\nFormat=1\nFormat=2\n", "1"},
        IniCase{"first section wins", "[Nastaveni]\nHeadFile=h\n[Nastaveni]\nFormat=2\n",
                std::nullopt},
        IniCase{"first section wins when both hold the key",
                "[Nastaveni]\nFormat=1\n[nastaveni]\nFormat=2\n", "1"},
        IniCase{"line without equals ignored", "[Nastaveni]\nFormat\nFormat=x\n", "x"},
        IniCase{"key before any section ignored", "Format=x\n[Nastaveni]\n", std::nullopt},
        IniCase{"key of another section", "[Transparent]\nFormat=x\n[Nastaveni]\nR=1\n",
                std::nullopt},
        IniCase{"section found after others",
                "[A]\nFormat=a\n[Nastaveni]\nFormat=n\n[B]\nFormat=b\n", "n"},
        IniCase{"text after the bracket", "[Nastaveni] ; settings\nFormat=x\n", "x"},
        IniCase{"section without closing bracket", "[Nastaveni\nFormat=x\n", "x"},
        IniCase{"similar names do not match", "[Nastaveni2]\nFormat=a\n[Nastaveni]\nFormats=b\n",
                std::nullopt},
        IniCase{"utf-8 byte-order mark", "\xEF\xBB\xBF[Nastaveni]\r\nFormat=x\r\n", "x"},
        IniCase{"zero byte ends the text", "[Nastaveni]\nFormat=ab\0cd\n"s, "ab"},
        IniCase{"bytes above 127 unchanged", "[Nastaveni]\nFormat=\xE8\xF8\xFD\n", "\xE8\xF8\xFD"},
        IniCase{"empty text", "", std::nullopt},
        IniCase{"byte-order mark alone", "\xEF\xBB\xBF", std::nullopt},
        IniCase{"part of a byte-order mark is text",
                "\xEF\xBB[Nastaveni]\nFormat=x\n[Nastaveni]\nFormat=y\n", "y"},
        IniCase{"byte-order mark only at the start", "\n\xEF\xBB\xBF[Nastaveni]\nFormat=x\n",
                std::nullopt},
        IniCase{"value at the end of the text", "[Nastaveni]\nFormat= x \t", "x"},
        IniCase{"blanks inside names do not match", "[Nastaveni]\nFor mat=x\n[Nastaveni]\n",
                std::nullopt},
        IniCase{"blanks inside section names do not match", "[Nasta veni]\nFormat=x\n",
                std::nullopt},
        IniCase{"names longer than the wanted one", "[Nastaveni]\nFormatx=1\nFormat =2\n", "2"},
        IniCase{"many blanks around names",
                "[" + std::string(5000, ' ') + "Nastaveni" + std::string(5000, '\t') + "]\n" +
                    std::string(5000, ' ') + "Format" + std::string(5000, ' ') + "=x\n",
                "x"},
        IniCase{"a long line before the key",
                "[Nastaveni]\n;" + std::string(200000, 'c') + "\nFormat=x\n", "x"},
        IniCase{"zero byte before the section", "\0[Nastaveni]\nFormat=x\n"s, std::nullopt},
        IniCase{"zero byte in the key name", "[Nastaveni]\nForm\0at=x\n"s, std::nullopt},
        // Notepad's "Unicode": UTF-16, little-endian, behind its mark, read in code page 1252.
        IniCase{"utf-16", NotepadUnicode(u"[Nastaveni]\r\nFormat=%0:d;%1:d\r\n"), "%0:d;%1:d"},
        IniCase{"utf-16 with the syntax of any file",
                NotepadUnicode(u"; c\r\nFormat=k\r\n  [ nastaveni ] x\r\nHeadFile=h\r\n"
                               u"FORMAT = ' q ' \t\r\nFormat=2\r\n[Nastaveni]\r\nFormat=3"),
                " q "},
        IniCase{"utf-16 characters of code page 1252",
                NotepadUnicode(u"[Nastaveni]\nFormat=\u00E9\u00FF\u00A0\u20AC\u201E\u0160\u017E"
                               u"\u0178\u0081\u009D\n"),
                "\xE9\xFF\xA0\x80\x84\x8A\x9E\x9F\x81\x9D"},
        IniCase{"utf-16 characters outside code page 1252 are question marks",
                NotepadUnicode(u"[Nastaveni]\nFormat=a\u0080\u009F\u010D\u03C9\u0100b\n"),
                "a?????b"},
        IniCase{"utf-16 surrogates are a question mark each",
                NotepadUnicode(u"[Nastaveni]\nFormat=\U0001F600|\xD800|\xDC00\n"), "??|?|?"},
        IniCase{"utf-16 unit 0 ends the text",
                NotepadUnicode(u"[Nastaveni]\nFormat=ab"s + u'\0' + u"cd\n"), "ab"},
        IniCase{"utf-16 unit with a zero byte is no zero",
                NotepadUnicode(u"[Nastaveni]\nFormat=\u0100\u2000x\n"), "??x"},
        IniCase{"utf-16 last odd byte dropped", NotepadUnicode(u"[Nastaveni]\nFormat=ab") + "c",
                "ab"},
        IniCase{"utf-16 mark alone", kLittleEndianMark, std::nullopt},
        IniCase{"utf-16 without its mark is bytes", Utf16(u"[Nastaveni]\nFormat=x\n"),
                std::nullopt},
        IniCase{"utf-16 big-endian is bytes",
                kBigEndianMark + Utf16(u"[Nastaveni]\nFormat=x\n", false), std::nullopt},
        IniCase{"utf-16 mark only at the start", "\n" + NotepadUnicode(u"[Nastaveni]\nFormat=x\n"),
                std::nullopt},
        IniCase{"part of a utf-16 mark is text", "\xFF\n[Nastaveni]\nFormat=\xFF\xFF\n",
                "\xFF\xFF"},
        IniCase{"a second byte-order mark is text",
                NotepadUnicode(u"\uFEFF[Nastaveni]\nFormat=x\n[Nastaveni]\nFormat=y\n"), "y"}),
    [](const auto& testParam) {
      // Builds the test name from the description, with an underscore for each character that is
      // not a letter or digit. Descriptions must therefore still differ after this: "utf-16" and
      // "utf 16" would give the same name.
      std::string name;
      for (const char* p = testParam.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The first three calls each lack something the lookup needs, and the last lacks nothing, which
// shows that the default does not replace a value that is there.
TEST(ProfileText, GivesDefaultWhenFileSectionOrKeyIsAbsent) {
  const std::string text = "[Nastaveni]\nFormat=x\n";
  EXPECT_EQ(ProfileText("", "Nastaveni", "Format", "d"), "d");
  EXPECT_EQ(ProfileText(text, "Transparent", "Format", "d"), "d");
  EXPECT_EQ(ProfileText(text, "Nastaveni", "HeadFile", "d"), "d");
  EXPECT_EQ(ProfileText(text, "Nastaveni", "Format", "d"), "x");
}

TEST(ProfileText, CutsValuesAt2047Characters) {
  for (const std::size_t length : {2046u, 2047u, 2048u, 5000u}) {
    std::string value(length, 'a');
    // A distinct last character shows which end was cut: 2047 characters keep the z, 2048 lose
    // exactly that one.
    value.back() = 'z';
    const std::string got =
        ProfileText("[Nastaveni]\nFormat=" + value + "\n", "Nastaveni", "Format", "");
    EXPECT_EQ(got, value.substr(0, 2047)) << length;
  }
  // A quoted value is cut after its quotes are removed, however long it is: the quote at the
  // end of a long line still pairs with the one in front.
  for (const std::size_t length : {2046u, 2047u, 2048u, 300000u}) {
    std::string value(length, 'q');
    // A distinct first character shows that the opening quote is gone and that the value is kept
    // from its start.
    value.front() = 'a';
    // The blanks and the CR behind the closing quote have to be dropped before the pair can be
    // recognized.
    const std::string quoted =
        ProfileText("[Nastaveni]\nFormat=\"" + value + "\"  \r\n", "Nastaveni", "Format", "");
    EXPECT_EQ(quoted, value.substr(0, 2047)) << length;
    // The closing quote is of the other kind, so the opening one stays and takes up one of the
    // 2047 characters, leaving room for 2046 of the value. Even at the shortest length, 2046, the
    // final quote is character 2048 and falls away.
    const std::string unpaired =
        ProfileText("[Nastaveni]\nFormat=\"" + value + "'\n", "Nastaveni", "Format", "");
    EXPECT_EQ(unpaired, ("\"" + value).substr(0, 2047)) << length;
  }
  // Characters, not bytes, of a UTF-16 file: a value of 2047 characters is 2047 bytes long.
  const std::u16string wide(3000, u'\u20AC');
  // Each U+20AC is two bytes in the text but becomes the single byte 0x80. A limit applied to the
  // bytes of the file would leave about half as many characters.
  EXPECT_EQ(ProfileText(NotepadUnicode(u"[Nastaveni]\nFormat=" + wide), "Nastaveni", "Format", ""),
            std::string(2047, '\x80'));
  // A two-character value that is one pair of quotes, and a default longer than a read gives.
  EXPECT_EQ(ProfileText("[Nastaveni]\nFormat=''\n", "Nastaveni", "Format", "d"), "");
  // The limit holds for the default as well, not only for values found in the text.
  EXPECT_EQ(ProfileText("", "Nastaveni", "Format", std::string(3000, 'd')), std::string(2047, 'd'));
}

}  // namespace
}  // namespace mozaikator
