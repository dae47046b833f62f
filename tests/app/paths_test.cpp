#include "app/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace mozaikator {
namespace {

struct ExtensionCase {
  const char* path;
  const char* expected;
};

TEST(ReplaceExtension, WindowsRules) {
  const ExtensionCase cases[] = {
      {"obraz.bmp", "obraz.sqs"},
      {"obraz", "obraz.sqs"},
      {"obraz.tar.bmp", "obraz.tar.sqs"},
      {"obraz.", "obraz.sqs"},
      {"C:\\data.old\\obraz", "C:\\data.old\\obraz.sqs"},
      {"C:obraz", "C:obraz.sqs"},
      {"data.old/obraz", "data.sqs"},  // "/" is an ordinary character there
      {"", ".sqs"},
  };
  for (const ExtensionCase& c : cases) {
    EXPECT_EQ(ReplaceExtension(c.path, ".sqs", kWindowsPathDelimiters), c.expected) << c.path;
  }
}

TEST(ReplaceExtension, PosixRules) {
  const ExtensionCase cases[] = {
      {"obraz.bmp", "obraz.sqs"},
      {"obraz", "obraz.sqs"},
      {"obraz.tar.bmp", "obraz.tar.sqs"},
      {"obraz.", "obraz.sqs"},
      {"/data.old/obraz", "/data.old/obraz.sqs"},
      {"data.old/obraz", "data.old/obraz.sqs"},
      {"C:\\data.old\\obraz", "C:\\data.sqs"},  // "\" and ":" are ordinary characters there
      {"./obraz.bmp", "./obraz.sqs"},
  };
  for (const ExtensionCase& c : cases) {
    EXPECT_EQ(ReplaceExtension(c.path, ".sqs", kPosixPathDelimiters), c.expected) << c.path;
  }
}

bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0; }

TEST(PathRules, SecondByteOfDoubleByteCharacterIsNoDelimiter) {
  // 0x95 0x5C is one character whose second byte looks like "\".
  const PathDelimiters windowsShiftJis{"\\:", ShiftJisLeadByte};
  EXPECT_EQ(DirectoryPart("a\\\x95\\b", windowsShiftJis), "a\\");
  EXPECT_EQ(ReplaceExtension("a.x\\\x95\\b", ".sqs", windowsShiftJis), "a.x\\\x95\\b.sqs");
  EXPECT_EQ(DirectoryPart("a\\\x95\\b", kWindowsPathDelimiters), "a\\\x95\\");
}

TEST(DirectoryPart, UpToAndIncludingTheLastDelimiter) {
  EXPECT_EQ(DirectoryPart("C:\\Programy\\mozaikator.exe", kWindowsPathDelimiters),
            "C:\\Programy\\");
  EXPECT_EQ(DirectoryPart("C:mozaikator.exe", kWindowsPathDelimiters), "C:");
  EXPECT_EQ(DirectoryPart("mozaikator.exe", kWindowsPathDelimiters), "");
  EXPECT_EQ(DirectoryPart("/opt/moz/mozaikator", kPosixPathDelimiters), "/opt/moz/");
  EXPECT_EQ(DirectoryPart("mozaikator", kPosixPathDelimiters), "");
  EXPECT_EQ(FileNamePart("/opt/moz/mozaikator", kPosixPathDelimiters), "mozaikator");
  EXPECT_EQ(FileNamePart("C:\\a\\m.exe", kWindowsPathDelimiters), "m.exe");
}

TEST(SettingsPath, BesideTheExecutable) {
  EXPECT_EQ(SettingsPathFor("/opt/moz/mozaikator"), "/opt/moz/cfg.ini");
  EXPECT_EQ(SettingsPathFor(""), "");
}

TEST(SettingsPath, WhereTheUserKeepsSettings) {
  using Variable = std::optional<std::string_view>;
  const struct {
    Variable xdgConfigHome;
    Variable home;
    const char* expected;
  } cases[] = {
      {std::nullopt, "/home/ana", "/home/ana/.config/mozaikator/cfg.ini"},
      {std::nullopt, "/home/ana/", "/home/ana/.config/mozaikator/cfg.ini"},
      {std::nullopt, "/", "/.config/mozaikator/cfg.ini"},
      {"", "/home/ana", "/home/ana/.config/mozaikator/cfg.ini"},
      {"/srv/nastaveni", "/home/ana", "/srv/nastaveni/mozaikator/cfg.ini"},
      {"/srv/nastaveni/", "/home/ana", "/srv/nastaveni/mozaikator/cfg.ini"},
      {"/srv/nastaveni", std::nullopt, "/srv/nastaveni/mozaikator/cfg.ini"},
      {"/", std::nullopt, "/mozaikator/cfg.ini"},
      // A relative directory is no configuration directory: HOME decides.
      {"nastaveni", "/home/ana", "/home/ana/.config/mozaikator/cfg.ini"},
      {"./nastaveni", "/home/ana", "/home/ana/.config/mozaikator/cfg.ini"},
      // Without HOME there is nowhere to look.
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"nastaveni", std::nullopt, ""},
      {std::nullopt, "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserSettingsPathFor(c.xdgConfigHome, c.home), c.expected)
        << "XDG_CONFIG_HOME=" << c.xdgConfigHome.value_or("(unset)")
        << " HOME=" << c.home.value_or("(unset)");
  }
}

TEST(ScriptWouldOverwritePicture, OnlyWhenThePictureIsTheScript) {
  EXPECT_TRUE(ScriptWouldOverwritePicture("a.sqs", "a.sqs", false));
  EXPECT_FALSE(ScriptWouldOverwritePicture("a.bmp", "a.sqs", false));
  EXPECT_FALSE(ScriptWouldOverwritePicture("a.SQS", "a.sqs", false));
  EXPECT_TRUE(ScriptWouldOverwritePicture("a.SQS", "a.sqs", true));
  EXPECT_FALSE(ScriptWouldOverwritePicture("a.sqs2", "a.sqs", true));
}

}  // namespace
}  // namespace mozaikator
