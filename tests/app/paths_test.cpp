/*
 * Checks the rules that turn a program's path and a few environment values into file names:
 * swapping an extension, splitting off a directory, and finding the settings file. The delimiter
 * set is passed in as an argument, so Windows and POSIX rules are both tested on one platform. The
 * settings functions take the variables' values as parameters and the file check as a predicate,
 * so neither the real environment nor the disk is touched. The tests climb from single paths,
 * through the user and system directories, to the ordered candidate list and the choice made from
 * it.
 */
#include "app/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mozaikator {
namespace {

// One row for both ReplaceExtension tables: the input path and the whole path wanted back, with
// ".sqs" as the new extension in each case.
struct ExtensionCase {
  const char* path;
  const char* expected;
};

// The last dot counts as the start of an extension only if no delimiter follows it. In
// "C:\data.old\obraz" a backslash comes after the dot, so ".sqs" is appended; in "obraz.tar.bmp"
// only the part from the second dot is replaced. A trailing dot is an empty extension and is
// replaced too, and an empty path yields just ".sqs".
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

// Here "/" is what shields a dot in a directory name: "/data.old/obraz" keeps its directory and
// gains the extension. In "./obraz.bmp" the leading dot stands before the slash, so the cut falls
// at the second dot.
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

// True for 0x81 to 0x9F and 0xE0 to 0xFF. The gap from 0xA0 to 0xDF holds single-byte characters
// in Shift-JIS, so a backslash after one of those is still a delimiter.
bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0; }

TEST(PathRules, SecondByteOfDoubleByteCharacterIsNoDelimiter) {
  // 0x95 0x5C is one character whose second byte looks like "\".
  const PathDelimiters windowsShiftJis{"\\:", ShiftJisLeadByte};
  // The bytes are a, 5C, 95, 5C, b. The second 5C belongs to the character begun by 95, which
  // leaves the first as the last real delimiter and "a\" as the directory.
  EXPECT_EQ(DirectoryPart("a\\\x95\\b", windowsShiftJis), "a\\");
  // The dot in "a.x" lies before a real delimiter, so the extension is appended at the end and the
  // double-byte character stays whole.
  EXPECT_EQ(ReplaceExtension("a.x\\\x95\\b", ".sqs", windowsShiftJis), "a.x\\\x95\\b.sqs");
  // The same bytes without a lead-byte test: each 5C now counts, and the directory runs to the
  // second one.
  EXPECT_EQ(DirectoryPart("a\\\x95\\b", kWindowsPathDelimiters), "a\\\x95\\");
}

TEST(DirectoryPart, UpToAndIncludingTheLastDelimiter) {
  EXPECT_EQ(DirectoryPart("C:\\Programy\\mozaikator.exe", kWindowsPathDelimiters),
            "C:\\Programy\\");
  // A colon ends the directory part as well, so a drive without a backslash keeps its "C:" and
  // still refers to that drive's current directory.
  EXPECT_EQ(DirectoryPart("C:mozaikator.exe", kWindowsPathDelimiters), "C:");
  // Without a delimiter the directory is empty rather than ".", so directory plus file name gives
  // back the original path.
  EXPECT_EQ(DirectoryPart("mozaikator.exe", kWindowsPathDelimiters), "");
  EXPECT_EQ(DirectoryPart("/opt/moz/mozaikator", kPosixPathDelimiters), "/opt/moz/");
  EXPECT_EQ(DirectoryPart("mozaikator", kPosixPathDelimiters), "");
  // FileNamePart returns what DirectoryPart leaves out: "/opt/moz/" and "mozaikator" together make
  // up the input.
  EXPECT_EQ(FileNamePart("/opt/moz/mozaikator", kPosixPathDelimiters), "mozaikator");
  EXPECT_EQ(FileNamePart("C:\\a\\m.exe", kWindowsPathDelimiters), "m.exe");
}

TEST(SettingsPath, BesideTheExecutable) {
  EXPECT_EQ(SettingsPathFor("/opt/moz/mozaikator"), "/opt/moz/cfg.ini");
  // An unknown program path gives no settings path at all, rather than a bare "cfg.ini" that would
  // be looked up in the current directory.
  EXPECT_EQ(SettingsPathFor(""), "");
}

TEST(SettingsPath, WhereTheUserKeepsSettings) {
  using Variable = std::optional<std::string_view>;
  const struct {
    // An unset variable (nullopt) and an empty one are separate inputs, but the table wants the
    // same result for both. A relative value is passed over in the same way.
    Variable xdgConfigHome;
    // Consulted only when xdgConfigHome gives no absolute directory; ".config" is then added below
    // it. A trailing slash is not doubled, so "/" gives "/.config/mozaikator/cfg.ini".
    Variable home;
    // An empty string means that neither variable names a usable directory.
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

TEST(SettingsPath, SystemWideDirectories) {
  using Variable = std::optional<std::string_view>;
  using Paths = std::vector<std::string>;
  const struct {
    // A list split at colons. "site:/opt/site::./etc:/etc/xdg:" has six entries, two of them empty
    // and two relative, which leaves two paths. Unset or empty selects the default /etc/xdg, while
    // ":" is a list that is present and yields nothing.
    Variable xdgConfigDirs;
    Paths expected;
  } cases[] = {
      {std::nullopt, {"/etc/xdg/mozaikator/cfg.ini"}},
      {"", {"/etc/xdg/mozaikator/cfg.ini"}},
      {"/etc/xdg", {"/etc/xdg/mozaikator/cfg.ini"}},
      {"/opt/site/", {"/opt/site/mozaikator/cfg.ini"}},
      {"/opt/site:/etc/xdg", {"/opt/site/mozaikator/cfg.ini", "/etc/xdg/mozaikator/cfg.ini"}},
      {"/", {"/mozaikator/cfg.ini"}},
      // Relative and empty entries are no directories; the others keep their order.
      {"site:/opt/site::./etc:/etc/xdg:",
       {"/opt/site/mozaikator/cfg.ini", "/etc/xdg/mozaikator/cfg.ini"}},
      // A list that names no directory is still the list: /etc/xdg is not read then.
      {"site", {}},
      {":", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemSettingsPathsFor(c.xdgConfigDirs), c.expected)
        << "XDG_CONFIG_DIRS=" << c.xdgConfigDirs.value_or("(unset)");
  }
}

TEST(SettingsPath, TheFirstRegularFileInTheOrderOfSearch) {
  using Variable = std::optional<std::string_view>;
  // The five places a case can put a file. The names beside, user, xdgHome, site and etc stand for
  // full paths, so a row shows at a glance which of them exist and which one should win.
  const std::string beside = "/opt/moz/cfg.ini";
  const std::string user = "/home/ana/.config/mozaikator/cfg.ini";
  const std::string xdgHome = "/srv/ana/mozaikator/cfg.ini";
  const std::string site = "/opt/site/mozaikator/cfg.ini";
  const std::string etc = "/etc/xdg/mozaikator/cfg.ini";
  const struct {
    const char* name;
    Variable xdgConfigHome;
    Variable home;
    Variable xdgConfigDirs;
    // Stands in for the disk. A row may list a file that the search must ignore, such as the
    // user's file under ~/.config while XDG_CONFIG_HOME points elsewhere.
    std::set<std::string> files;  // the regular files that exist
    // If no candidate exists, this is the first candidate, the path beside the program, and not an
    // empty string.
    std::string expected;
  } cases[] = {
      {"beside the program first", {}, "/home/ana", {}, {beside, user, etc}, beside},
      {"then the user's", {}, "/home/ana", {}, {user, etc}, user},
      {"then /etc/xdg", {}, "/home/ana", {}, {etc}, etc},
      {"XDG_CONFIG_HOME before the system", "/srv/ana", "/home/ana", {}, {xdgHome, etc}, xdgHome},
      {"XDG_CONFIG_HOME set: ~/.config unread", "/srv/ana", "/home/ana", {}, {user, etc}, etc},
      {"the first listed directory that holds one",
       {},
       "/home/ana",
       "/opt/site:/etc/xdg",
       {site, etc},
       site},
      {"a later listed directory", {}, "/home/ana", "/nowhere:/etc/xdg", {etc}, etc},
      {"XDG_CONFIG_DIRS set: /etc/xdg unread", {}, "/home/ana", "/opt/site", {etc}, beside},
      {"XDG_CONFIG_DIRS empty: /etc/xdg", {}, "/home/ana", "", {etc}, etc},
      {"relative entries skipped", {}, "/home/ana", "etc/xdg:/etc/xdg", {etc}, etc},
      {"without HOME still the system's", {}, {}, {}, {etc}, etc},
      {"none: the file beside the program, missing", {}, "/home/ana", {}, {}, beside},
  };
  for (const auto& c : cases) {
    // The list is built without looking at files: first the path beside the program, then the
    // user's, then the system's in listed order. Changing that order changes which settings take
    // effect.
    const std::vector<std::string> candidates =
        SettingsCandidatesFor("/opt/moz/mozaikator", {c.xdgConfigHome, c.home, c.xdgConfigDirs});
    EXPECT_EQ(FirstSettingsFile(candidates,
                                [&](const std::string& path) { return c.files.contains(path); }),
              c.expected)
        << c.name;
  }
}

TEST(SettingsPath, CandidatesWithoutTheProgramsPath) {
  // With no program path the list starts at the user's file; no empty entry is left in the first
  // place.
  EXPECT_EQ(SettingsCandidatesFor("", {std::nullopt, "/home/ana", "/opt/site"}),
            (std::vector<std::string>{"/home/ana/.config/mozaikator/cfg.ini",
                                      "/opt/site/mozaikator/cfg.ini"}));
  const auto none = [](const std::string&) { return false; };
  // The fallback to the first candidate needs a candidate, so an empty list gives an empty path.
  EXPECT_EQ(FirstSettingsFile({}, none), "");
}

// The last argument chooses whether letter case is ignored. "a.SQS" and "a.sqs" are then one file,
// but whole names are compared: "a.sqs2" differs although it begins with the script's name.
TEST(ScriptWouldOverwritePicture, OnlyWhenThePictureIsTheScript) {
  EXPECT_TRUE(ScriptWouldOverwritePicture("a.sqs", "a.sqs", false));
  EXPECT_FALSE(ScriptWouldOverwritePicture("a.bmp", "a.sqs", false));
  EXPECT_FALSE(ScriptWouldOverwritePicture("a.SQS", "a.sqs", false));
  EXPECT_TRUE(ScriptWouldOverwritePicture("a.SQS", "a.sqs", true));
  EXPECT_FALSE(ScriptWouldOverwritePicture("a.sqs2", "a.sqs", true));
}

}  // namespace
}  // namespace mozaikator
