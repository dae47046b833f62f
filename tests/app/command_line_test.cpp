#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace mozaikator {
namespace {

struct CommandLineCase {
  std::string commandLine;
  std::string firstArgument;
};

TEST(FirstArgument, SplittingRules) {
  const CommandLineCase cases[] = {
      {"moz.exe obraz.bmp", "obraz.bmp"},
      {"moz.exe obraz.bmp dalsi.bmp", "obraz.bmp"},               // extra arguments ignored
      {"\"C:\\Program Files\\moz.exe\" obraz.bmp", "obraz.bmp"},  // quoted program name
      {"moz.exe \"C:\\moje obrazky\\a.bmp\"",
       "C:\\moje obrazky\\a.bmp"},                           // quoted path, blanks kept
      {"moz.exe a\"b c\"d", "ab cd"},                        // quoted parts joined
      {"moz.exe \t\r\n obraz.bmp", "obraz.bmp"},             // control characters skip
      {"moz.exe \"\" \"\"obraz.bmp", "obraz.bmp"},           // empty pairs passed over
      {"moz.exe C:\\dir\\\"a b\".bmp", "C:\\dir\\a b.bmp"},  // no escape character
      {"moz.exe \"a b", "a b"},                              // unclosed quote runs to the end
      {"moz.exe", ""},
      {"moz.exe    ", ""},
      {"moz.exe \"\"  \"\" ", ""},
      {"moz.exe \"", ""},                      // an unclosed empty quoted section
      {std::string("moz.exe a\0b", 11), "a"},  // a zero byte ends the string
      {"", ""},
  };
  for (const CommandLineCase& c : cases) {
    EXPECT_EQ(FirstArgument(c.commandLine), c.firstArgument) << c.commandLine;
  }
}

TEST(ExtractArgument, LeavesThePositionBehindTheArgument) {
  const std::string line = "  \"a b\"c  d";
  std::size_t position = 0;
  EXPECT_EQ(ExtractArgument(line, position), "a bc");
  EXPECT_EQ(position, 8u);
  EXPECT_EQ(ExtractArgument(line, position), "d");
  EXPECT_EQ(ExtractArgument(line, position), "");
}

bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0; }

TEST(FirstArgument, SecondByteOfDoubleByteCharacterIsNoQuote) {
  // 0x81 0x22 and 0x81 0x20 are characters whose second bytes look like a quote and a blank.
  EXPECT_EQ(FirstArgument("m \x81\"x y", ShiftJisLeadByte), "\x81\"x");
  EXPECT_EQ(FirstArgument("m \x81 x", ShiftJisLeadByte), "\x81 x");
  EXPECT_EQ(FirstArgument("m \x81 x"), "\x81");
}

#ifndef _WIN32  // there the whole command line is split instead
TEST(PictureArgument, FirstArgumentAsDelivered) {
  const char* none[] = {"mozaikator"};
  const char* empty[] = {"mozaikator", ""};
  const char* blanks[] = {"mozaikator", "  "};
  const char* two[] = {"mozaikator", "a b.bmp", "c.bmp"};
  EXPECT_EQ(PictureArgument(1, none), "");
  EXPECT_EQ(PictureArgument(0, none), "");
  EXPECT_EQ(PictureArgument(2, empty), "");
  EXPECT_EQ(PictureArgument(2, blanks), "  ");
  EXPECT_EQ(PictureArgument(3, two), "a b.bmp");
}
#endif

}  // namespace
}  // namespace mozaikator
