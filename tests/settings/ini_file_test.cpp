/*
 * Checks the lookup of one key in the text of an INI file, and ProfileText, which adds a default
 * and a length limit to it. The syntax cases form a table run as a parameterized suite, each case
 * a test of its own that asks for Format in [Nastaveni]. The ProfileText tests then cover only
 * what is added to the lookup.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace mozaikator {
namespace {

using namespace std::string_literals;

struct IniCase {
  const char* what;
  // A text with a zero byte inside needs the s suffix; without it the string would end at that
  // byte and the case would test nothing.
  std::string text;
  // Nothing and an empty string are different results: "Format=" is a key that is present with an
  // empty value.
  std::optional<std::string> value;  // of [Nastaveni] Format; nothing: absent
};

class IniSyntax : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniSyntax, FindsTheValueAsTheWindowsReaderDoes) {
  const IniCase& c = GetParam();
  const auto found = FindIniValue(c.text, "Nastaveni", "Format");
  // Has to be an ASSERT: it ends the test when only one side has a value, so the dereference of
  // c.value below is never reached without one.
  ASSERT_EQ(found.has_value(), c.value.has_value());
  if (found) {
    EXPECT_EQ(std::string(*found), *c.value);
  }
}

// Only the first section of the wanted name is searched: if it lacks Format, a second [Nastaveni]
// that has it does not help. Blanks around a value are dropped before one matching pair of quotes
// is removed, so quotes are the way to keep blanks.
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
        IniCase{"key of another section", "[Transparent]\nFormat=x\n[Nastaveni]\nR=1\n", std::nullopt},
        IniCase{"section found after others", "[A]\nFormat=a\n[Nastaveni]\nFormat=n\n[B]\nFormat=b\n",
                "n"},
        IniCase{"text after the bracket", "[Nastaveni] ; settings\nFormat=x\n", "x"},
        IniCase{"section without closing bracket", "[Nastaveni\nFormat=x\n", "x"},
        IniCase{"similar names do not match", "[Nastaveni2]\nFormat=a\n[Nastaveni]\nFormats=b\n",
                std::nullopt},
        IniCase{"utf-8 byte-order mark", "\xEF\xBB\xBF[Nastaveni]\r\nFormat=x\r\n", "x"},
        IniCase{"zero byte ends the text", "[Nastaveni]\nFormat=ab\0cd\n"s, "ab"},
        IniCase{"bytes above 127 unchanged", "[Nastaveni]\nFormat=\xE8\xF8\xFD\n", "\xE8\xF8\xFD"},
        IniCase{"empty text", "", std::nullopt}),
    [](const auto& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "utf-8 byte-order mark"
      // becomes utf_8_byte_order_mark. Two descriptions that differ only in punctuation would
      // collide. The cast keeps isalnum from getting a negative value.
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(ProfileText, GivesDefaultWhenFileSectionOrKeyIsAbsent) {
  const std::string text = "[Nastaveni]\nFormat=x\n";
  EXPECT_EQ(ProfileText("", "Nastaveni", "Format", "d"), "d");
  EXPECT_EQ(ProfileText(text, "Transparent", "Format", "d"), "d");
  EXPECT_EQ(ProfileText(text, "Nastaveni", "HeadFile", "d"), "d");
  // The counterpart of the calls above: a value that is found takes precedence over the default.
  EXPECT_EQ(ProfileText(text, "Nastaveni", "Format", "d"), "x");
}

TEST(ProfileText, CutsValuesAt2047Characters) {
  for (const std::size_t length : {2046u, 2047u, 2048u, 5000u}) {
    std::string value(length, 'a');
    // Marks the end of the value: at 2047 characters the z must survive, at 2048 it is the one
    // character cut off.
    value.back() = 'z';
    const std::string got = ProfileText("[Nastaveni]\nFormat=" + value + "\n", "Nastaveni", "Format", "");
    EXPECT_EQ(got, value.substr(0, 2047)) << length;
  }
  // A quoted value is cut after its quotes are removed.
  const std::string quoted = ProfileText("[Nastaveni]\nFormat=\"" + std::string(2047, 'q') + "\"\n",
                                         "Nastaveni", "Format", "");
  // With its quotes the value has 2049 characters; cut first, it would keep an unpaired opening
  // quote and only 2046 letters.
  EXPECT_EQ(quoted, std::string(2047, 'q'));
}

}  // namespace
}  // namespace mozaikator
