// The whole program, run as a user runs it: every byte of its console output, its report,
// its exit code and its script.
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <clocale>
#include <locale.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

#include "app/driver.h"
#include "platform/files.h"
#include "support/format_fixtures.h"
#include "support/runaway_files.h"
#include "support/png_bytes.h"
#include "support/bmp_writer.h"
#include "support/stream_feeder.h"
#include "support/utf16_text.h"
#include "test_support.h"

namespace mozaikator {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::WriteFile;

using testing::CrLfLines;

const std::string kFourColorScript = testing::FourColorScriptLines();

// The exception report: class and message (full stop included) with any location.
void ExpectReport(const std::string& err, const std::string& className,
                  const std::string& message) {
  const std::string head = "Exception " + className + " in module mozaikator at ";
  const std::string tail = ".\r\n" + message + "\r\n\r\n";
  ASSERT_EQ(err.size(), head.size() + 8 + tail.size()) << err;
  EXPECT_EQ(err.substr(0, head.size()), head);
  for (std::size_t i = head.size(); i < head.size() + 8; ++i) {
    EXPECT_NE(std::string("0123456789ABCDEF").find(err[i]), std::string::npos) << err;
  }
  EXPECT_EQ(err.substr(head.size() + 8), tail);
}

// A copy of the program in bin/ (with its own "cfg.ini" under the test's control), a
// working directory work/ for the pictures, and a home/ of its own, so that no settings of
// the user who runs the tests reach the program.
class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.Path() / "bin");
    fs::create_directory(dir_.Path() / "work");
    fs::copy_file(MOZAIKATOR_EXECUTABLE, Program());
    work_ = fs::canonical(dir_.Path() / "work").string() + "/";
  }

  std::string Program() const { return dir_ / "bin/mozaikator"; }
  std::string Work(const std::string& name) const { return work_ + name; }
  void Settings(const std::string& content) const { WriteFile(dir_ / "bin/cfg.ini", content); }

  // Runs the copy in work/ with HOME=home/, XDG_CONFIG_HOME unset and XDG_CONFIG_DIRS=etc-xdg/
  // (so that no system-wide settings reach the program either), then the changes to the
  // environment that `options` asks for.
  RunResult Convert(std::vector<std::string> arguments, RunOptions options = {}) const {
    options.arguments = std::move(arguments);
    options.workingDirectory = work_;
    options.environment.insert(
        options.environment.begin(),
        {"HOME=" + (dir_ / "home"), "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS=" + (dir_ / "etc-xdg")});
    return testing::Run(Program(), options);
  }

  std::vector<std::string> WorkEntries() const { return dir_.Entries("work"); }

  // The run wrote the four-colour script into the file that stood at "obraz.sqs" (`before`
  // its status then), which keeps its owner, group and permissions.
  void ExpectWrittenInPlace(const RunResult& run, const struct stat& before) const {
    EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
    struct stat after {};
    ASSERT_EQ(::stat(Work("obraz.sqs").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }

  // A socket bound at `name` in work/: a file that exists but that nobody can open, the
  // super-user included.  Returns its handle (negative on failure, which the test reports).
  int BindSocket(const std::string& name) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Work(name);
    EXPECT_LT(socketPath.size(), sizeof(address.sun_path));
    if (socketPath.size() >= sizeof(address.sun_path)) return -1;
    socketPath.copy(address.sun_path, socketPath.size());
    const int socketHandle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (socketHandle >= 0 &&
        ::bind(socketHandle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(socketHandle);
      ADD_FAILURE() << "cannot bind " << socketPath;
      return -1;
    }
    return socketHandle;
  }

  // The console of a run that loads `picture` with the default template and no settings.
  static std::string ConsoleUpToLoad(const std::string& picture) {
    return CrLfLines({BannerLine(), "", "Kontroluji format ...", "0 1 0.100 0.200 0.300", "",
                      "Nacitam obrazek \"" + picture + "\""});
  }
  static std::string ConsoleOfRun(const std::string& picture, const std::string& size,
                                  const std::string& script,
                                  const std::string& transparency = "Pruhledna barva: Vypnuta",
                                  const std::string& header = "Vynechavam zahlavi") {
    return ConsoleUpToLoad(picture) + CrLfLines({"Rozmery: " + size, transparency, header,
                                                 "Ukladam do souboru \"" + script + "\""});
  }

  testing::ScratchDirectory dir_;
  std::string work_;
};

TEST_F(ConversionTest, NoArgumentShowsTheUsage) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {""}, {"", "obraz.bmp"}}) {
    const RunResult run = Convert(arguments);
    EXPECT_EQ(run.out,
              CrLfLines({BannerLine(), "", "Pouziti:", "Mozaikator.exe vstupni_soubor.bmp"}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1);
  }
}

TEST_F(ConversionTest, PictureThatIsNoFile) {
  fs::create_directory(Work("adresar.bmp"));
  for (const std::string argument : {"nic.bmp", "adresar.bmp", "  ", "/nikde/obraz.bmp"}) {
    const RunResult run = Convert({argument});
    EXPECT_EQ(run.out,
              CrLfLines({BannerLine(), "", "Chyba - soubor \"" + argument + "\" nelze otevrit!"}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1);
  }
  EXPECT_EQ(WorkEntries(), std::vector<std::string>{"adresar.bmp"});
}

TEST_F(ConversionTest, FourColorPictureInScanOrder) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  const RunResult run = Convert({"obraz.bmp", "ignored.bmp"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"obraz.bmp", "obraz.sqs"}));
}

TEST_F(ConversionTest, ScriptPathFromThePicturePath) {
  fs::create_directory(Work("data.old"));
  const struct {
    std::string picture;
    std::string script;
  } cases[] = {
      {"obraz.bmp", "obraz.sqs"},
      {"obraz", "obraz.sqs"},
      {"obraz.", "obraz.sqs"},
      {"obraz.tar.bmp", "obraz.tar.sqs"},
      {"data.old/obraz", "data.old/obraz.sqs"},
      {"muj obraz.bmp", "muj obraz.sqs"},
      {Work("plna.bmp"), Work("plna.sqs")},
  };
  for (const auto& c : cases) {
    WriteFile(c.picture.front() == '/' ? c.picture : Work(c.picture), bmp_test::FourColorPicture());
    const RunResult run = Convert({c.picture});
    EXPECT_EQ(run.out, ConsoleOfRun(c.picture, "X=2 Y=2", c.script)) << c.picture;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(c.script.front() == '/' ? c.script : Work(c.script)), kFourColorScript);
    fs::remove(c.script.front() == '/' ? c.script : Work(c.script));
  }
}

TEST_F(ConversionTest, EmptyPictureGivesOnlyTheTrailer) {
  WriteFile(Work("prazdny.bmp"), "");
  const RunResult run = Convert({"prazdny.bmp"});
  EXPECT_EQ(run.out, ConsoleOfRun("prazdny.bmp", "X=0 Y=0", "prazdny.sqs"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("prazdny.sqs")), "exit\r\n\xCF\r\n");
}

TEST_F(ConversionTest, InvalidPictureIsReportedOnStandardErrorOnly) {
  WriteFile(Work("obraz.bmp"), "XM" + bmp_test::FourColorPicture().substr(2));
  WriteFile(Work("obraz.sqs"), "stary skript\r\n");
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, ConsoleUpToLoad("obraz.bmp"));
  ExpectReport(run.err, "EInvalidGraphic", "Bitmap image is not valid.");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "stary skript\r\n");
}

TEST_F(ConversionTest, ExistingLongerScriptIsReplacedWhole) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("obraz.sqs"), std::string(10000, 'x'));
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
}

TEST_F(ConversionTest, ScriptPathThatCannotBeCreatedLeavesEverythingAsItWas) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("ro.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("ro.sqs"), "chranene\r\n");
  fs::permissions(Work("ro.sqs"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(Work("obraz.sqs"));
  const struct {
    std::string picture;
    std::string script;
    std::string reason;
  } cases[] = {
      {"ro.bmp", "ro.sqs", "Permission denied"},
      {"obraz.bmp", "obraz.sqs", "Is a directory"},
  };
  for (const auto& c : cases) {
    const RunResult run = Convert({c.picture});
    EXPECT_EQ(run.out, ConsoleOfRun(c.picture, "X=2 Y=2", c.script));
    ExpectReport(run.err, "EFCreateError",
                 "Cannot create file \"" + Work(c.script) + "\". " + c.reason + ".");
    EXPECT_EQ(run.exitCode, 1);
  }
  EXPECT_EQ(ReadFile(Work("ro.sqs")), "chranene\r\n");
  EXPECT_EQ(WorkEntries(),
            (std::vector<std::string>{"obraz.bmp", "obraz.sqs", "ro.bmp", "ro.sqs"}));
}

TEST_F(ConversionTest, WriteThatFallsShortKeepsTheOldScript) {
  // 32 x 32 pixels make about 23 KB of script; the run may write files of 4 KB at most.
  std::vector<std::vector<bmp_test::Rgb>> rows(32, std::vector<bmp_test::Rgb>(32, {1, 2, 3}));
  WriteFile(Work("velky.bmp"), bmp_test::Bmp24(rows));
  WriteFile(Work("velky.sqs"), "stary skript\r\n");
  RunOptions options;
  options.fileSizeLimit = 4096;
  const RunResult run = Convert({"velky.bmp"}, options);
  EXPECT_EQ(run.out, ConsoleOfRun("velky.bmp", "X=32 Y=32", "velky.sqs"));
  ExpectReport(run.err, "EWriteError", "Stream write error.");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFile(Work("velky.sqs")), "stary skript\r\n");
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"velky.bmp", "velky.sqs"}));
}

// Whatever name leads to it, the picture is never overwritten by its own script.
TEST_F(ConversionTest, PictureThatWouldBeOverwrittenByItsScriptIsRefused) {
  const std::string picture = bmp_test::FourColorPicture();
  for (const char* name : {"obraz.sqs", "odkaz.sqs", "tvrdy.sqs", "cil.bmp"})
    WriteFile(Work(name), picture);
  fs::create_symlink("odkaz.sqs", Work("odkaz.bmp"));  // the picture is a link to its script
  fs::create_hard_link(Work("tvrdy.sqs"), Work("tvrdy.bmp"));
  fs::create_symlink("cil.bmp", Work("cil.sqs"));  // the script is a link to the picture
  const std::vector<std::string> entries = WorkEntries();
  for (const std::string argument : {"obraz.sqs", "odkaz.bmp", "tvrdy.bmp", "cil.bmp"}) {
    const RunResult run = Convert({argument});
    EXPECT_EQ(run.out, CrLfLines({BannerLine(), "",
                                  "Chyba - soubor \"" + argument + "\" by byl prepsan skriptem!"}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1);
  }
  for (const char* name : {"obraz.sqs", "odkaz.sqs", "tvrdy.sqs", "cil.bmp"})
    EXPECT_EQ(ReadFile(Work(name)), picture) << name;
  EXPECT_TRUE(fs::is_symlink(Work("cil.sqs")));
  EXPECT_EQ(WorkEntries(), entries);
}

// Names as long as the system allows: the new script is made under a short name of its own.
TEST_F(ConversionTest, LongestFileNameIsNoObstacle) {
  const std::string stem(251, 'n');
  WriteFile(Work(stem + ".bmp"), bmp_test::FourColorPicture());
  WriteFile(Work(stem + ".sqs"), "stary skript\r\n");
  const RunResult run = Convert({stem + ".bmp"});
  EXPECT_EQ(run.out, ConsoleOfRun(stem + ".bmp", "X=2 Y=2", stem + ".sqs"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work(stem + ".sqs")), kFourColorScript);
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{stem + ".bmp", stem + ".sqs"}));
}

// A link at the script path is followed, as creating the file through it would: the file it
// leads to gets the script, or is made when it does not exist yet, and the link stays.
TEST_F(ConversionTest, LinkAtTheScriptPathLeadsToTheScript) {
  fs::create_directory(Work("jinde"));
  WriteFile(Work("jinde/stary.sqs"), "stary skript\r\n");
  const struct {
    std::string picture;
    std::string target;  // of the link at the script path, relative to the work directory
  } cases[] = {{"obraz", "jinde/stary.sqs"}, {"novy", "jinde/novy.sqs"}};
  for (const auto& c : cases) {
    WriteFile(Work(c.picture + ".bmp"), bmp_test::FourColorPicture());
    fs::create_symlink(c.target, Work(c.picture + ".sqs"));
    const RunResult run = Convert({c.picture + ".bmp"});
    EXPECT_EQ(run.out, ConsoleOfRun(c.picture + ".bmp", "X=2 Y=2", c.picture + ".sqs"));
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(fs::is_symlink(Work(c.picture + ".sqs"))) << c.picture;
    EXPECT_EQ(fs::read_symlink(Work(c.picture + ".sqs")), c.target);
    EXPECT_EQ(ReadFile(Work(c.target)), kFourColorScript) << c.target;
  }
  EXPECT_EQ(dir_.Entries("work/jinde"), (std::vector<std::string>{"novy.sqs", "stary.sqs"}));
}

// Where no file can be made beside it, a script that may be written is written in place.
TEST_F(ConversionTest, WritableScriptInADirectoryClosedToNewFiles) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("obraz.sqs"), std::string(200, 'x'));
  WriteFile(Work("novy.bmp"), bmp_test::FourColorPicture());
  RunOptions options;
  if (::geteuid() == 0) {
    // The program, its directories and the script within the reach of "nobody".
    fs::permissions(dir_.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(::chown(Work("obraz.sqs").c_str(), testing::kNobody, testing::kNobody), 0);
    options.unprivileged = true;
  }
  struct stat before {};
  ASSERT_EQ(::stat(Work("obraz.sqs").c_str(), &before), 0);
  fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  ExpectWrittenInPlace(Convert({"obraz.bmp"}, options), before);

  // A script that does not exist yet cannot be made there.
  const RunResult refused = Convert({"novy.bmp"}, options);
  ExpectReport(refused.err, "EFCreateError",
               "Cannot create file \"" + Work("novy.sqs") + "\". Permission denied.");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"novy.bmp", "obraz.bmp", "obraz.sqs"}));
}

TEST_F(ConversionTest, UnwritableStandardOutputIsReported) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  RunOptions options;
  options.closeStandardOutput = true;
  const RunResult run = Convert({"obraz.bmp"}, options);
  ExpectReport(run.err, "EInOutError", "I/O error 105.");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(WorkEntries(), std::vector<std::string>{"obraz.bmp"});
}

// The first of `names` that is installed on this machine, or nullptr.
const char* InstalledLocale(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (locale_t locale = ::newlocale(LC_ALL_MASK, name, nullptr)) {
      ::freelocale(locale);
      return name;
    }
  }
  return nullptr;
}

TEST_F(ConversionTest, DecimalSeparatorIsAFullStopWhateverTheLocale) {
  const char* found =
      InstalledLocale({"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE.UTF-8", "de_DE.utf8"});
  if (found == nullptr) GTEST_SKIP() << "no de_DE locale (decimal comma) is installed";

  WriteFile(Work("obraz.bmp"), bmp_test::Bmp24({{{128, 1, 254}}}));
  Settings("[Nastaveni]\r\nFormat=%2:.3f %3:.3n %4:g\r\n");
  RunOptions options;
  options.environment = {std::string("LC_ALL=") + found};
  const RunResult run = Convert({"obraz.bmp"}, options);
  EXPECT_EQ(run.out, CrLfLines({BannerLine(), "", "Kontroluji format ...", "0.100 0.200 0.3", "",
                                "Nacitam obrazek \"obraz.bmp\"", "Rozmery: X=1 Y=1",
                                "Pruhledna barva: Vypnuta", "Vynechavam zahlavi",
                                "Ukladam do souboru \"obraz.sqs\""}));
  EXPECT_EQ(ReadFile(Work("obraz.sqs")),
            CrLfLines({"0.502 0.004 0.996078431372549", "exit", "\xCF"}));
}

// Money and number directives take the locale's currency settings; only the decimal
// separator is fixed to a full stop.
TEST_F(ConversionTest, MoneyUsesTheLocaleCurrencyButAFullStop) {
  const char* found = InstalledLocale({"de_DE.ISO-8859-1", "de_DE.iso88591"});
  if (found == nullptr) GTEST_SKIP() << "no single-byte de_DE locale is installed";

  WriteFile(Work("obraz.bmp"), bmp_test::Bmp24({{{128, 1, 254}}}));
  Settings("[Nastaveni]\r\nFormat=%2:m|%3:.3m|%4:n|%2:.1f\r\n");
  RunOptions options;
  options.environment = {std::string("LC_ALL=") + found};
  const RunResult run = Convert({"obraz.bmp"}, options);
  EXPECT_EQ(run.exitCode, 0);
  // German money: two decimals, the amount first and the currency after a blank.
  EXPECT_EQ(run.out, CrLfLines({BannerLine(), "", "Kontroluji format ...",
                                "0.10 EUR|0.200 EUR|0.30|0.1", "", "Nacitam obrazek \"obraz.bmp\"",
                                "Rozmery: X=1 Y=1", "Pruhledna barva: Vypnuta",
                                "Vynechavam zahlavi", "Ukladam do souboru \"obraz.sqs\""}));
  EXPECT_EQ(ReadFile(Work("obraz.sqs")),
            CrLfLines({"0.50 EUR|0.004 EUR|1.00|0.5", "exit", "\xCF"}));
}

// ----- settings in the user's configuration directory

// The settings file `directory`/cfg.ini (relative to the scratch directory) with a template
// whose trial line is `trialLine`; the directories of earlier calls are removed.
class UserSettingsTest : public ConversionTest {
 protected:
  void UserSettings(const std::string& directory, const std::string& trialLine) const {
    for (const char* earlier : {"home", "xdg", "work/xdg", "work/.config", "etc-xdg", "site"})
      fs::remove_all(dir_ / earlier);
    fs::create_directories(dir_ / directory);
    WriteFile(dir_ / (directory + "/cfg.ini"),
              "[Nastaveni]\r\nFormat=" + trialLine + " %0:d %1:d\r\n");
  }
  // The trial line the run printed.
  static std::string TrialLine(const RunResult& run) {
    const std::string before = "Kontroluji format ...\r\n";
    const std::size_t start = run.out.find(before);
    if (start == std::string::npos) return "(no trial)";
    const std::size_t from = start + before.size();
    return run.out.substr(from, run.out.find("\r\n", from) - from);
  }
};

TEST_F(UserSettingsTest, ReadWhenNoneIsBesideTheProgram) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  const std::string absolute = "XDG_CONFIG_HOME=" + (dir_ / "xdg");
  const std::string defaults = "0 1 0.100 0.200 0.300";
  const std::string sites = "XDG_CONFIG_DIRS=" + (dir_ / "nowhere") + ":" + (dir_ / "site");
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::string directory;  // where cfg.ini lies
    bool read;
  } cases[] = {
      {"XDG_CONFIG_HOME unset: HOME/.config", {}, "home/.config/mozaikator", true},
      {"XDG_CONFIG_HOME empty: HOME/.config",
       {"XDG_CONFIG_HOME="},
       "home/.config/mozaikator",
       true},
      {"XDG_CONFIG_HOME absolute", {absolute}, "xdg/mozaikator", true},
      {"XDG_CONFIG_HOME absolute: HOME/.config unread",
       {absolute},
       "home/.config/mozaikator",
       false},
      {"XDG_CONFIG_HOME relative: HOME/.config",
       {"XDG_CONFIG_HOME=xdg"},
       "home/.config/mozaikator",
       true},
      {"XDG_CONFIG_HOME relative: not from the current directory",
       {"XDG_CONFIG_HOME=xdg"},
       "work/xdg/mozaikator",
       false},
      {"XDG_CONFIG_HOME absolute without HOME", {"HOME", absolute}, "xdg/mozaikator", true},
      {"no HOME", {"HOME"}, "home/.config/mozaikator", false},
      {"no HOME: not from the current directory", {"HOME"}, "work/.config/mozaikator", false},
      {"empty HOME: not from the current directory", {"HOME="}, "work/.config/mozaikator", false},
      {"settings file directly in the configuration directory", {}, "home/.config", false},
      {"XDG_CONFIG_DIRS: its first directory that holds one", {sites}, "site/mozaikator", true},
      {"XDG_CONFIG_DIRS relative: not from the current directory",
       {"XDG_CONFIG_DIRS=xdg"},
       "work/xdg/mozaikator",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserSettings(c.directory, "uzivatel");
    RunOptions options;
    options.environment = c.environment;
    const RunResult run = Convert({"obraz.bmp"}, options);
    EXPECT_EQ(TrialLine(run), c.read ? "uzivatel 0 1" : defaults) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")).substr(0, 14),
              c.read ? "uzivatel 0 0\r\n" : "0 0 0.000 0.00");
  }
}

TEST_F(UserSettingsTest, SettingsBesideTheProgramComeFirst) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  UserSettings("home/.config/mozaikator", "uzivatel");
  Settings("[Nastaveni]\r\nFormat=vedle %0:d %1:d\r\n");
  EXPECT_EQ(TrialLine(Convert({"obraz.bmp"})), "vedle 0 1");

  // An empty settings file beside the program is a settings file: the defaults hold.
  Settings("");
  EXPECT_EQ(TrialLine(Convert({"obraz.bmp"})), "0 1 0.100 0.200 0.300");

  // A directory of that name is none.
  fs::remove(dir_ / "bin/cfg.ini");
  fs::create_directory(dir_ / "bin/cfg.ini");
  EXPECT_EQ(TrialLine(Convert({"obraz.bmp"})), "uzivatel 0 1");

  // The user's settings come before the system-wide ones, which are read without them.
  fs::create_directories(dir_ / "etc-xdg/mozaikator");
  WriteFile(dir_ / "etc-xdg/mozaikator/cfg.ini", "[Nastaveni]\r\nFormat=system %0:d %1:d\r\n");
  EXPECT_EQ(TrialLine(Convert({"obraz.bmp"})), "uzivatel 0 1");
  fs::remove_all(dir_ / "home");
  EXPECT_EQ(TrialLine(Convert({"obraz.bmp"})), "system 0 1");
}

// ----- with a settings file beside the program

TEST_F(ConversionTest, SettingsWithOnlyOneSection) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());

  Settings("[Nastaveni]\r\nFormat=%0:d;%1:d\r\n");
  RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, CrLfLines({BannerLine(), "", "Kontroluji format ...", "0;1", "",
                                "Nacitam obrazek \"obraz.bmp\"", "Rozmery: X=2 Y=2",
                                "Pruhledna barva: Vypnuta", "Vynechavam zahlavi",
                                "Ukladam do souboru \"obraz.sqs\""}));
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), CrLfLines({"0;0", "1;0", "0;1", "1;1", "exit", "\xCF"}));

  Settings("[Transparent]\nEnabled=1\nR=255\nG=255\nB=255\n");
  run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs",
                                  "Pruhledna barva: R=255 G=255 B=255"));
  EXPECT_EQ(ReadFile(Work("obraz.sqs")),
            CrLfLines({"0 0 0.000 0.000 1.000", "0 1 1.000 0.000 0.000", "1 1 0.000 1.000 0.000",
                       "exit", "\xCF"}));
}

TEST_F(ConversionTest, SettingsSavedAsUnicodeMeanWhatTheyMeanOnWindows) {
  // The same file, console and script as on Windows in code page 1252 (WindowsRun has its twin).
  using utf16_test::UnicodeSettingsLine;
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work(utf16_test::kUnicodeSettingsHeader), "hlava\n");
  Settings(utf16_test::UnicodeSettings());
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, CrLfLines({BannerLine(), "", "Kontroluji format ...",
                                UnicodeSettingsLine(0, 1), "", "Nacitam obrazek \"obraz.bmp\"",
                                "Rozmery: X=2 Y=2", "Pruhledna barva: R=255 G=255 B=255",
                                "Nacitam zahlavi", "Ukladam do souboru \"obraz.sqs\""}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")),
            CrLfLines({"hlava", UnicodeSettingsLine(0, 0), UnicodeSettingsLine(0, 1),
                       UnicodeSettingsLine(1, 1), "exit", "\xCF"}));
}

TEST_F(ConversionTest, TransparentColorMustMatchInEveryChannel) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  Settings("[Transparent]\r\nEnabled=1\r\nR=255\r\nG=255\r\nB=254\r\n");
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs",
                                  "Pruhledna barva: R=255 G=255 B=254"));
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
}

TEST_F(ConversionTest, EmptyTemplateGivesEmptyLines) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  Settings("[Nastaveni]\r\nFormat=\r\n");
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, CrLfLines({BannerLine(), "", "Kontroluji format ...", "", "",
                                "Nacitam obrazek \"obraz.bmp\"", "Rozmery: X=2 Y=2",
                                "Pruhledna barva: Vypnuta", "Vynechavam zahlavi",
                                "Ukladam do souboru \"obraz.sqs\""}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), CrLfLines({"", "", "", "", "exit", "\xCF"}));
}

TEST_F(ConversionTest, TemplateThatFailsTheTrialStopsBeforeThePicture) {
  // The picture is invalid, but it is never opened.
  WriteFile(Work("obraz.bmp"), "not a picture at all");
  Settings("[Nastaveni]\r\nFormat=%2:d\r\n");
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out,
            CrLfLines({BannerLine(), "", "Kontroluji format ...", "Chyba - spatny format!"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(WorkEntries(), std::vector<std::string>{"obraz.bmp"});
}

TEST_F(ConversionTest, TemplateThatFailsDuringTheScan) {
  // "%*:d" takes its index from the column: the trial's column 0 names an integer, a pixel's
  // column 2 names the red fraction.
  WriteFile(Work("obraz.bmp"), bmp_test::Bmp24({{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}));
  WriteFile(Work("obraz.sqs"), "stary skript\r\n");
  Settings("[Nastaveni]\r\nFormat=%*:d\r\n");
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, CrLfLines({BannerLine(), "", "Kontroluji format ...", "0", "",
                                "Nacitam obrazek \"obraz.bmp\"", "Rozmery: X=3 Y=1",
                                "Pruhledna barva: Vypnuta", "Vynechavam zahlavi"}));
  ExpectReport(run.err, "EConvertError", "Format '%*:d' invalid or incompatible with argument.");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "stary skript\r\n");
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"obraz.bmp", "obraz.sqs"}));
}

TEST_F(ConversionTest, HeaderLinesComeFirst) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("hlavicka.txt"), "A\r\nB\nC\rD\n\rE");
  Settings("[Nastaveni]\r\nHeadFile=hlavicka.txt\r\n");  // relative to the working directory
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs", "Pruhledna barva: Vypnuta",
                                  "Nacitam zahlavi"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")),
            CrLfLines({"A", "B", "C", "D", "", "E"}) + kFourColorScript);
}

TEST_F(ConversionTest, HeaderThatIsTheScriptComesFromItsOldContent) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("obraz.sqs"), "; hlavicka\r\n");
  Settings("[Nastaveni]\r\nHeadFile=" + Work("obraz.sqs") + "\r\n");
  RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "; hlavicka\r\n" + kFourColorScript);
  run = Convert({"obraz.bmp"});
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "; hlavicka\r\n" + kFourColorScript + kFourColorScript);
}

TEST_F(ConversionTest, MissingHeaderFileIsSkipped) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  Settings("[Nastaveni]\r\nHeadFile=chybi.txt\r\n");
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs"));
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
}

// A header that exists but cannot be opened.  A socket cannot be opened by anyone, the
// super-user included; a file without read permission only stops other users.
TEST_F(ConversionTest, UnreadableHeaderFileIsReported) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("obraz.sqs"), "stary skript\r\n");

  const int socketHandle = BindSocket("hlavicka.sock");
  ASSERT_GE(socketHandle, 0);

  WriteFile(Work("zamcena.txt"), "A\r\n");
  fs::permissions(Work("zamcena.txt"), fs::perms::none);

  std::vector<std::pair<std::string, std::string>> cases = {
      {"hlavicka.sock", "No such device or address"}};
  if (::geteuid() != 0) cases.emplace_back("zamcena.txt", "Permission denied");
  for (const auto& [header, reason] : cases) {
    Settings("[Nastaveni]\r\nHeadFile=" + header + "\r\n");
    const RunResult run = Convert({"obraz.bmp"});
    EXPECT_EQ(run.out,
              ConsoleUpToLoad("obraz.bmp") +
                  CrLfLines({"Rozmery: X=2 Y=2", "Pruhledna barva: Vypnuta", "Nacitam zahlavi"}));
    ExpectReport(run.err, "EFOpenError",
                 "Cannot open file \"" + Work(header) + "\". " + reason + ".");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), "stary skript\r\n");
  }
  ::close(socketHandle);
  EXPECT_EQ(WorkEntries(),
            (std::vector<std::string>{"hlavicka.sock", "obraz.bmp", "obraz.sqs", "zamcena.txt"}));
}

// ----- pictures from pipes and devices

// A picture that another program writes into a named pipe beside the script's place, or into
// the run's standard input, is converted as its file would be.  Each run is bounded: a run
// that waited for ever would be killed and fail the test.
TEST_F(ConversionTest, PictureFromAPipeConvertsAsItsFile) {
  const struct {
    const char* picture;
    const char* script;
    std::string bytes;
    bool standardInput;  // the picture is a link to /dev/stdin, else a named pipe
  } cases[] = {
      {"obraz.bmp", "obraz.sqs", bmp_test::FourColorPicture(), false},
      {"obraz.png", "obraz.sqs", png_test::FourColorPng(), false},
      {"vstup.png", "vstup.sqs", png_test::FourColorPng(), true},
      {"vstup.bmp", "vstup.sqs", bmp_test::FourColorPicture(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    RunOptions options{.wallSeconds = 30};
    RunResult run;
    if (c.standardInput) {
      fs::create_symlink("/dev/stdin", Work(c.picture));
      const testing::PipeEnds pipe = testing::MakePipe();
      testing::StreamFeeder feeder(pipe.write, c.bytes);
      options.standardInput = pipe.read;
      run = Convert({c.picture}, options);
      ::close(pipe.read);
      EXPECT_EQ(feeder.Finish(), c.bytes.size());
    } else {
      ASSERT_EQ(::mkfifo(Work(c.picture).c_str(), 0600), 0);
      testing::StreamFeeder feeder(Work(c.picture), c.bytes);
      run = Convert({c.picture}, options);
      EXPECT_EQ(feeder.Finish(), c.bytes.size());
    }
    EXPECT_EQ(run.out, ConsoleOfRun(c.picture, "X=2 Y=2", c.script));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work(c.script)), kFourColorScript);
    fs::remove(Work(c.picture));
    fs::remove(Work(c.script));
  }
  EXPECT_EQ(WorkEntries(), std::vector<std::string>{});
}

// Endless zeros and a device or pipe that carries nothing are no picture: refused before any
// script is made, an old script kept.
TEST_F(ConversionTest, DeviceOrPipeThatCarriesNoPictureIsRefused) {
  ASSERT_EQ(::mkfifo(Work("prazdna.bmp").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", Work("nuly.bmp"));
  fs::create_symlink("/dev/null", Work("nic.bmp"));
  const struct {
    const char* picture;
    const char* script;
    const char* failureClass;
    const char* message;
  } cases[] = {
      {"nuly.bmp", "nuly.sqs", "EInvalidGraphic", "Bitmap image is not valid."},
      {"nic.bmp", "nic.sqs", "EReadError", "Stream read error."},
      {"prazdna.bmp", "prazdna.sqs", "EReadError", "Stream read error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    WriteFile(Work(c.script), "stary skript\r\n");
    // The pipe's writer opens it and closes it without a word.
    testing::StreamFeeder feeder(Work("prazdna.bmp"), "");
    const RunResult run = Convert({c.picture}, RunOptions{.wallSeconds = 30});
    feeder.Finish();
    EXPECT_EQ(run.out, ConsoleUpToLoad(c.picture));
    ExpectReport(run.err, c.failureClass, c.message);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(Work(c.script)), "stary skript\r\n");
    fs::remove(Work(c.script));
  }
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"nic.bmp", "nuly.bmp", "prazdna.bmp"}));
}

// The picture path /dev/stdin itself gives the script path /dev/stdin.sqs, which a user may
// not create: the run reads the picture and fails as for any script it cannot create.  Made
// by "nobody" when the tests run as the super-user, who could create it.
TEST_F(ConversionTest, PictureOnStandardInputWithItsScriptInDev) {
  const testing::PipeEnds pipe = testing::MakePipe();
  if (::geteuid() == 0) {
    fs::permissions(dir_.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Opening /dev/stdin opens the pipe anew, as its owner's.
    ASSERT_EQ(::fchown(pipe.read, testing::kNobody, testing::kNobody), 0);
  }
  testing::StreamFeeder feeder(pipe.write, bmp_test::FourColorPicture());
  const RunResult run =
      Convert({"/dev/stdin"},
              RunOptions{.unprivileged = true, .standardInput = pipe.read, .wallSeconds = 30});
  ::close(pipe.read);
  EXPECT_EQ(feeder.Finish(), bmp_test::FourColorPicture().size());
  EXPECT_EQ(run.out, ConsoleOfRun("/dev/stdin", "X=2 Y=2", "/dev/stdin.sqs"));
  ExpectReport(run.err, "EFCreateError",
               "Cannot create file \"/dev/stdin.sqs\". Permission denied.");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(fs::exists("/dev/stdin.sqs"));
}

// ----- PNG pictures

TEST_F(ConversionTest, PngPictureConvertsLikeTheSameBmp) {
  WriteFile(Work("obraz.png"), png_test::FourColorPng());
  const RunResult run = Convert({"obraz.png"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.png", "X=2 Y=2", "obraz.sqs"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"obraz.png", "obraz.sqs"}));
}

TEST_F(ConversionTest, DamagedPngIsReportedAndTheOldScriptKept) {
  const std::string sound = png_test::FourColorPng();
  const std::string sig = png_test::kSignature;
  const std::string ihdr = png_test::Ihdr(2, 2, 8, 2);
  const std::string iend = png_test::Chunk("IEND", "");
  const std::size_t idatAt = sig.size() + ihdr.size();
  const std::string idat = sound.substr(idatAt, sound.size() - idatAt - iend.size());
  std::string crc = sound;
  crc[idatAt - 1] = static_cast<char>(crc[idatAt - 1] ^ 1);
  std::string signature = sound;
  signature[6] = '\n';
  const struct {
    const char* name;
    std::string picture;
    std::string failureClass;
    std::string message;
  } cases[] = {
      {"bad signature after the first bytes", signature, "EInvalidGraphic",
       "Bitmap image is not valid."},
      {"CRC error", crc, "EInvalidGraphic", "PNG image is not valid: invalid chunk checksum."},
      {"truncated", sound.substr(0, sound.size() - 20), "EInvalidGraphic",
       "PNG image is not valid: unexpected end of file."},
      {"bad compressed data", sig + ihdr + png_test::Chunk("IDAT", "\x78\x01\xFF\xFF") + iend,
       "EInvalidGraphic", "PNG image is not valid: IDAT stream error."},
      {"critical chunk out of order", sig + ihdr + iend + idat + iend, "EInvalidGraphic",
       "PNG image is not valid: invalid chunk position."},
      {"width 0", sig + png_test::Ihdr(0, 2, 8, 2) + idat + iend, "EInvalidGraphic",
       "PNG image is not valid: invalid image width."},
      {"height 0", sig + png_test::Ihdr(2, 0, 8, 2) + idat + iend, "EInvalidGraphic",
       "PNG image is not valid: invalid image height."},
      {"above the pixel limit", sig + png_test::Ihdr(60000, 60000, 8, 2) + idat + iend,
       "EInvalidGraphic", "PNG image has more than 268435456 pixels."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Work("obraz.png"), c.picture);
    WriteFile(Work("obraz.sqs"), "stary skript\r\n");
    const RunResult run = Convert({"obraz.png"});
    EXPECT_EQ(run.out, ConsoleUpToLoad("obraz.png"));
    ExpectReport(run.err, c.failureClass, c.message);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), "stary skript\r\n");
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"obraz.png", "obraz.sqs"}));
  }
}

// A PNG picture large enough that the script is written while it is still being decoded
// (with lines whose places are known before their colours): what the run shows and keeps is
// that of a run that reads the picture first.
class ArrivingPngTest : public ConversionTest {
 protected:
  static constexpr std::uint32_t kSide = 400;

  static png_test::Image Picture() {
    png_test::Image image;
    image.width = image.height = kSide;
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        image.samples.insert(image.samples.end(), {static_cast<std::uint16_t>(x & 0xFF),
                                                   static_cast<std::uint16_t>(y & 0xFF),
                                                   static_cast<std::uint16_t>((x * y) & 0xFF)});
      }
    }
    return image;
  }
  // A header file that exists but that nobody can open: a socket, whose handle is returned.
  int UnopenableHeader() const {
    Settings("[Nastaveni]\r\nHeadFile=hlavicka.sock\r\n");
    return BindSocket("hlavicka.sock");
  }
  // The file with the last byte of its IEND chunk's checksum changed.
  static std::string DamagedAtItsEnd() {
    std::string file = png_test::File(Picture());
    file.back() = static_cast<char>(file.back() ^ 1);
    return file;
  }
  // The script of the picture read whole first: a transparent colour that no pixel has keeps
  // every line and takes the scan that reads the whole picture first.
  std::string ScriptOfWholePicture() {
    Settings("[Transparent]\r\nEnabled=1\r\nR=1\r\nG=2\r\nB=3\r\n");
    const RunResult run = Convert({"obraz.png"});
    EXPECT_EQ(run.exitCode, 0);
    std::string script = ReadFile(Work("obraz.sqs"));
    Settings("");
    return script;
  }
};

TEST_F(ArrivingPngTest, GivesTheScriptOfThePictureReadFirst) {
  WriteFile(Work("obraz.png"), png_test::File(Picture()));
  const std::string expected = ScriptOfWholePicture();
  ASSERT_EQ(expected.substr(0, 23), "0 0 0.000 0.561 0.000\r\n");  // bottom row: y = 399
  fs::remove(Work("obraz.sqs"));
  const RunResult run = Convert({"obraz.png"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.png", "X=400 Y=400", "obraz.sqs"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), expected);
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"obraz.png", "obraz.sqs"}));
}

// Its damage found only after every row: the report, and nothing said of what came after the
// load, not even a header that cannot be read (the picture's failure comes first).
TEST_F(ArrivingPngTest, DamageFoundAfterTheRowsIsReportedAndTheOldScriptKept) {
  WriteFile(Work("obraz.png"), DamagedAtItsEnd());
  for (const bool withHeader : {false, true}) {
    const int socketHandle = withHeader ? UnopenableHeader() : -1;
    WriteFile(Work("obraz.sqs"), "stary skript\r\n");
    const RunResult run = Convert({"obraz.png"});
    EXPECT_EQ(run.out, ConsoleUpToLoad("obraz.png")) << withHeader;
    ExpectReport(run.err, "EInvalidGraphic", "PNG image is not valid: invalid chunk checksum.");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), "stary skript\r\n");
    if (withHeader) {
      ::close(socketHandle);
      fs::remove(Work("hlavicka.sock"));
    }
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"obraz.png", "obraz.sqs"}));
  }
}

// A header that cannot be read, of a sound picture: the dialogue up to "Nacitam zahlavi", then
// the header's failure.
TEST_F(ArrivingPngTest, HeaderFailureComesAfterTheDialogueOfTheLoad) {
  WriteFile(Work("obraz.png"), png_test::File(Picture()));
  WriteFile(Work("obraz.sqs"), "stary skript\r\n");
  const int socketHandle = UnopenableHeader();
  const RunResult run = Convert({"obraz.png"});
  EXPECT_EQ(run.out,
            ConsoleUpToLoad("obraz.png") +
                CrLfLines({"Rozmery: X=400 Y=400", "Pruhledna barva: Vypnuta", "Nacitam zahlavi"}));
  ExpectReport(run.err, "EFOpenError",
               "Cannot open file \"" + Work("hlavicka.sock") + "\". No such device or address.");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "stary skript\r\n");
  ::close(socketHandle);
}

// A file-size limit below the script's size: the first write out of order fails, reported as
// any failed write, and the old script stays.
TEST_F(ArrivingPngTest, WriteFailureIsReportedAndTheOldScriptKept) {
  WriteFile(Work("obraz.png"), png_test::File(Picture()));
  WriteFile(Work("obraz.sqs"), "stary skript\r\n");
  RunOptions options;
  options.fileSizeLimit = 65536;
  const RunResult run = Convert({"obraz.png"}, options);
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.png", "X=400 Y=400", "obraz.sqs"));
  ExpectReport(run.err, "EWriteError", "Stream write error.");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "stary skript\r\n");
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"obraz.png", "obraz.sqs"}));
}

// ----- scripts written in place, and the script's owner, directory and path

// The script "obraz.sqs" is written in place: it may be written, but its folder takes no new
// file.  When the tests run as the super-user, whom no permission stops, the runs are made
// by "nobody", who owns the script.
class InPlaceTest : public ArrivingPngTest {
 protected:
  void SetUp() override {
    ArrivingPngTest::SetUp();
    if (::geteuid() == 0) {
      fs::permissions(dir_.Path(),
                      fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      options_.unprivileged = true;
    }
    // A temporary folder of the test's own, where the copy of the old script is kept.
    fs::create_directory(dir_.Path() / "tmp");
    fs::permissions(dir_.Path() / "tmp", fs::perms::all | fs::perms::sticky_bit);
    options_.environment.push_back("TMPDIR=" + (dir_ / "tmp"));
  }
  void TearDown() override { fs::permissions(work_, fs::perms::owner_all); }

  // The run wrote the four-colour script into the file that was at "obraz.sqs" (`inode`),
  // and left nothing behind in the temporary folder.
  void ExpectFourColorsWrittenInPlace(const RunResult& run, ino_t inode) const {
    EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
    EXPECT_EQ(ScriptInode(), inode);
    EXPECT_EQ(dir_.Entries("tmp"), std::vector<std::string>{});
  }
  // The run ended with the EFCreateError report naming `path`, the old script kept.
  void ExpectRefused(const RunResult& run, const std::string& path, const std::string& reason,
                     const std::string& oldScript) const {
    EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs"));
    ExpectReport(run.err, "EFCreateError", "Cannot create file \"" + path + "\". " + reason + ".");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), oldScript);
    EXPECT_EQ(dir_.Entries("tmp"), std::vector<std::string>{});
  }
  // Waits until the run `pid` holds the script open for writing (not only the test's own
  // descriptors that it has until its program starts).
  void WaitUntilScriptOpen(pid_t pid) const {
    const std::string process = "/proc/" + std::to_string(pid);
    const std::string fds = process + "/fd";
    for (;;) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(fds, error)) {
        if (fs::read_symlink(entry.path(), error) != Work("obraz.sqs")) continue;
        const std::string info = ReadFile(process + "/fdinfo/" + entry.path().filename().string());
        const std::size_t flags = info.find("flags:");
        if (flags != std::string::npos &&
            (std::stoul(info.substr(flags + 6), nullptr, 8) & O_ACCMODE) != O_RDONLY) {
          return;
        }
      }
      ASSERT_FALSE(error && !fs::exists(fds)) << "the run ended";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Writes the old script and closes the folder to new files.
  void CloseFolder(const std::string& oldScript) {
    WriteFile(Work("obraz.sqs"), oldScript);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(Work("obraz.sqs").c_str(), testing::kNobody, testing::kNobody), 0);
    }
    fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  RunResult ConvertInPlace(const std::string& picture) const {
    return Convert({picture}, options_);
  }
  ino_t ScriptInode() const {
    struct stat info {};
    EXPECT_EQ(::stat(Work("obraz.sqs").c_str(), &info), 0);
    return info.st_ino;
  }

  RunOptions options_;
};

// A picture of `side` x `side` pixels of changing colours.
std::string SquareBmp(int side) {
  std::vector<std::vector<bmp_test::Rgb>> rows(static_cast<std::size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      rows[static_cast<std::size_t>(y)].push_back({static_cast<std::uint8_t>(x * 7),
                                                   static_cast<std::uint8_t>(y * 3),
                                                   static_cast<std::uint8_t>(x + y)});
    }
  }
  return bmp_test::Bmp24(rows);
}

// Lines "radek 0" to "radek <count - 1>", CR LF after each.
std::string NumberedLines(const std::string& word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += word + " " + std::to_string(i) + "\r\n";
  return text;
}

// Written in place, the old script is kept whole until the picture has been read and every
// line made: a picture damaged after its rows began to arrive, with a header larger than a
// write block, a template that fails during the scan, and a file-size limit below the script.
TEST_F(InPlaceTest, OldScriptKeptUntilOnlyTheWriteIsLeft) {
  std::string bigPng = png_test::File(Picture());
  bigPng.resize(bigPng.size() / 2);  // cut short inside its image data
  const std::string header = NumberedLines("hlavicka, radek", 80000);  // about 1.7 MB
  WriteFile(Work("hlavicka.txt"), header);
  WriteFile(Work("obraz.png"), bigPng);
  // Wide enough for the template below to fail: column 2 names the red fraction.
  WriteFile(Work("obraz.bmp"), SquareBmp(16));
  const std::string old = NumberedLines("stary skript, radek", 5000);
  CloseFolder(old);
  const ino_t inode = ScriptInode();
  const struct {
    const char* name;
    std::string picture;
    std::string settings;
    std::optional<std::uint64_t> fileSizeLimit;
    std::string failureClass;
    std::string message;
  } cases[] = {
      {"PNG cut short, a large header", "obraz.png", "[Nastaveni]\r\nHeadFile=hlavicka.txt\r\n",
       std::nullopt, "EInvalidGraphic", "PNG image is not valid: unexpected end of file."},
      {"a template failing during the scan, a large header", "obraz.bmp",
       "[Nastaveni]\r\nFormat=%*:d\r\nHeadFile=hlavicka.txt\r\n", std::nullopt, "EConvertError",
       "Format '%*:d' invalid or incompatible with argument."},
      {"a file-size limit below the script", "obraz.bmp",
       "[Nastaveni]\r\nHeadFile=hlavicka.txt\r\n", 1000000, "EWriteError", "Stream write error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings(c.settings);
    RunOptions options = options_;
    options.fileSizeLimit = c.fileSizeLimit;
    const RunResult run = Convert({c.picture}, options);
    ExpectReport(run.err, c.failureClass, c.message);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(ReadFile(Work("obraz.sqs")) == old) << "the old script changed";
    EXPECT_EQ(ScriptInode(), inode);
  }
  EXPECT_EQ(WorkEntries(),
            (std::vector<std::string>{"hlavicka.txt", "obraz.bmp", "obraz.png", "obraz.sqs"}));
}

// A header that is the script itself: its whole old content comes first, as when the script
// goes to a new file.
TEST_F(InPlaceTest, HeaderThatIsTheScriptItselfIsItsWholeOldContent) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  // About 12 MB: more than the script writer's blocks hold together.
  const std::string old = NumberedLines("stary skript, radek", 400000);
  CloseFolder(old);
  Settings("[Nastaveni]\r\nHeadFile=obraz.sqs\r\n");
  const RunResult run = ConvertInPlace("obraz.bmp");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(ReadFile(Work("obraz.sqs")) == old + kFourColorScript);
}

// Two runs at once that write the same script in place: the script is always the whole
// output of one of them.
TEST_F(InPlaceTest, RunsAtOnceLeaveOneRunsWholeScript) {
  WriteFile(Work("obraz.bmp"), SquareBmp(400));
  WriteFile(Work("obraz.png"), png_test::File(Picture()));
  CloseFolder("stary skript\r\n");
  std::string scripts[2];
  const char* const pictures[2] = {"obraz.bmp", "obraz.png"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ConvertInPlace(pictures[i]).exitCode, 0);
    scripts[i] = ReadFile(Work("obraz.sqs"));
  }
  ASSERT_NE(scripts[0], scripts[1]);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunResult runs[2];
    std::thread other([&] { runs[1] = ConvertInPlace(pictures[1]); });
    runs[0] = ConvertInPlace(pictures[0]);
    other.join();
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0].err;
    EXPECT_EQ(runs[1].exitCode, 0) << runs[1].err;
    const std::string script = ReadFile(Work("obraz.sqs"));
    EXPECT_TRUE(script == scripts[0] || script == scripts[1])
        << "a script of " << script.size() << " bytes that is neither run's";
  }
}

// Another process holds a lock on the script: the run waits a bounded time for it, then
// refuses; a lock given up within that time lets the run go on.
TEST_F(InPlaceTest, LockHeldByAnotherProcessIsWaitedForABoundedTime) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  CloseFolder("stary skript\r\n");
  const ino_t inode = ScriptInode();
  for (const bool givenUp : {false, true}) {
    SCOPED_TRACE(givenUp ? "given up after a second" : "held throughout");
    const int holder = ::open(Work("obraz.sqs").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    RunOptions options = options_;
    if (givenUp) {
      options.whileRunning = [&](pid_t pid) {
        WaitUntilScriptOpen(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::close(holder);
      };
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = Convert({"obraz.bmp"}, options);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (givenUp) {
      ExpectFourColorsWrittenInPlace(run, inode);
      continue;
    }
    ::close(holder);
    ExpectRefused(run, Work("obraz.sqs"),
                  "The process cannot access the file because it is being used by another process",
                  "stary skript\r\n");
    EXPECT_GE(waited, std::chrono::seconds(ReplacementFile::kLockWaitSeconds));
    EXPECT_LT(waited, std::chrono::seconds(ReplacementFile::kLockWaitSeconds + 20));
  }
}

// A file system without locks (flock answers ENOLCK) is no reason to refuse: the script is
// written without the lock.
TEST_F(InPlaceTest, FileSystemWithoutLocksIsWrittenWithoutTheLock) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  CloseFolder("stary skript\r\n");
  const ino_t inode = ScriptInode();
  RunOptions options = options_;
  options.refused = testing::kLocksRefused;
  const RunResult run = Convert({"obraz.bmp"}, options);
  if (run.exitCode == testing::kNoNamespace) GTEST_SKIP() << "cannot filter system calls here";
  ExpectFourColorsWrittenInPlace(run, inode);
}

// The folder's owner removes, renames or replaces the script while the run converts: nothing
// is written into the file the run opened, nor at the path, and the run reports it.
TEST_F(InPlaceTest, ScriptPathChangedDuringTheRunIsNotWritten) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  const std::string old = "stary skript\r\n";
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    std::vector<std::string> entries;
    std::string atPath;  // what the path holds afterwards ("" nothing)
  } cases[] = {
      {"removed", [](const std::string& path) { fs::remove(path); }, {"obraz.bmp"}, ""},
      {"renamed",
       [&](const std::string& path) { fs::rename(path, Work("stary.sqs")); },
       {"obraz.bmp", "stary.sqs"},
       ""},
      {"replaced",
       [&](const std::string& path) {
         WriteFile(Work("cizi.sqs"), "cizi skript\r\n");
         fs::rename(Work("cizi.sqs"), path);
       },
       {"obraz.bmp", "obraz.sqs"},
       "cizi skript\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloseFolder(old);
    // The run is held at its lock until the path has changed.
    const int holder = ::open(Work("obraz.sqs").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    RunOptions options = options_;
    options.whileRunning = [&](pid_t pid) {
      WaitUntilScriptOpen(pid);
      c.change(Work("obraz.sqs"));
      ::close(holder);
    };
    const RunResult run = Convert({"obraz.bmp"}, options);
    EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs"));
    ExpectReport(run.err, "EFCreateError",
                 "Cannot create file \"" + Work("obraz.sqs") +
                     "\". The file was removed, renamed or replaced while the picture was "
                     "converted.");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(WorkEntries(), c.entries);
    if (!c.atPath.empty()) {
      EXPECT_EQ(ReadFile(Work("obraz.sqs")), c.atPath);
    }
    if (fs::exists(Work("stary.sqs"))) {
      EXPECT_EQ(ReadFile(Work("stary.sqs")), old);
    }
    EXPECT_EQ(dir_.Entries("tmp"), std::vector<std::string>{});
    fs::permissions(work_, fs::perms::owner_all);
    fs::remove(Work("obraz.sqs"));
    fs::remove(Work("stary.sqs"));
  }
}

// A $TMPDIR that cannot take the gathered script gives way to /tmp; where no folder takes
// it, the report names the folder that failed.
TEST_F(InPlaceTest, UnusableTemporaryFolderGivesWayToTmp) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(dir_ / "soubor", "");
  fs::create_directory(dir_.Path() / "zavrena");  // only its owner, the super-user, may write
  CloseFolder("stary skript\r\n");
  const ino_t inode = ScriptInode();
  for (const std::string& folder :
       {dir_ / "chybi", dir_ / "soubor", dir_ / "zavrena", std::string("relativni")}) {
    SCOPED_TRACE(folder);
    RunOptions options = options_;
    options.environment.push_back("TMPDIR=" + folder);
    ExpectFourColorsWrittenInPlace(Convert({"obraz.bmp"}, options), inode);
    WriteFile(Work("obraz.sqs"), "stary skript\r\n");
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs a user whom /tmp can be closed to";
  for (const std::string& variable : {"TMPDIR=" + (dir_ / "chybi"), std::string("TMPDIR")}) {
    SCOPED_TRACE(variable);
    RunOptions options = options_;
    options.environment.push_back(variable);
    options.closedTemporaryFolder = true;
    const RunResult run = Convert({"obraz.bmp"}, options);
    if (run.exitCode == testing::kNoNamespace) GTEST_SKIP() << "cannot close /tmp here";
    ExpectRefused(run, "/tmp", "Permission denied", "stary skript\r\n");
  }
}

// The super-user replacing another user's script leaves it to that user, as an editor that
// writes a new file and renames it does.
TEST_F(ConversionTest, ReplacedScriptKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the super-user may give a file to another user";
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("obraz.sqs"), "stary skript\r\n");
  ASSERT_EQ(::chown(Work("obraz.sqs").c_str(), testing::kNobody, testing::kNobody), 0);
  fs::permissions(Work("obraz.sqs"), fs::perms::owner_read | fs::perms::owner_write);
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
  struct stat info {};
  ASSERT_EQ(::stat(Work("obraz.sqs").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, testing::kNobody);
  EXPECT_EQ(info.st_gid, testing::kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// In a folder that everyone may write but where only a file's owner may rename it (sticky,
// like /tmp), another user's script that the run may write is written in place.
TEST_F(ConversionTest, OtherUsersScriptInAStickyFolderIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  fs::permissions(dir_.Path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("obraz.sqs"), "stary skript\r\n");
  fs::permissions(Work("obraz.sqs"), fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::group_write |
                                         fs::perms::others_read | fs::perms::others_write);
  fs::permissions(work_, fs::perms::all | fs::perms::sticky_bit);
  struct stat before {};
  ASSERT_EQ(::stat(Work("obraz.sqs").c_str(), &before), 0);
  RunOptions options;
  options.unprivileged = true;
  ExpectWrittenInPlace(Convert({"obraz.bmp"}, options), before);
  fs::permissions(work_, fs::perms::owner_all);
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"obraz.bmp", "obraz.sqs"}));
}

// A picture whose full path is as long as the system takes (a script path of the same length):
// the script is made there as it is from the picture's own folder.
TEST_F(ConversionTest, ScriptPathAtTheSystemsLengthLimit) {
  // The longest path the system takes: its limit counts the closing zero byte.
  const std::size_t limit = static_cast<std::size_t>(::pathconf("/", _PC_PATH_MAX)) - 1;
  std::string directory = work_;
  while (directory.size() + 200 < limit) {
    directory += std::string(199, 'd') + "/";
    fs::create_directory(directory);
  }
  directory += std::string(limit - directory.size() - 6, 'e') + "/";
  fs::create_directory(directory);
  const std::string picture = directory + "x.bmp";
  ASSERT_EQ(picture.size(), limit);
  WriteFile(picture, bmp_test::FourColorPicture());
  WriteFile(directory + "x.sqs", "stary skript\r\n");
  const RunResult run = Convert({picture});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(directory + "x.sqs"), kFourColorScript);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(directory))
    entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"x.bmp", "x.sqs"}));
}

// ----- JPEG, GIF, WebP and TIFF pictures, where the build reads them

#ifndef MOZAIKATOR_WITH_JPEG
#error "the build says which picture formats it reads (src/bitmap/CMakeLists.txt)"
#endif

// Each format converts to the script of the 24-bit BMP picture of the same pixels, and a
// damaged file of it is reported, no script written, the old one kept.
TEST_F(ConversionTest, JpegGifWebpAndTiffConvertLikeTheSameBmp) {
  const struct {
    bool read;
    const char* fixture;
    std::string pixels;  // the PNM file of its pixels
    const char* name;
    const char* script;
    const char* damaged;
    const char* message;
  } cases[] = {
      {MOZAIKATOR_WITH_JPEG != 0, "baseline-420.jpg", format_test::Fixture("baseline-420.jpg.pnm"),
       "foto.jpg", "foto.sqs", "cut.jpg", "JPEG image is not valid: Premature end of input file."},
      {MOZAIKATOR_WITH_GIF != 0, "interlaced.gif", "", "kresba.gif", "kresba.sqs", nullptr,
       "GIF image is not valid: Failed to read from given file."},
      {MOZAIKATOR_WITH_WEBP != 0, "lossy.webp", format_test::Fixture("lossy.webp.ppm"),
       "z webu.webp", "z webu.sqs", "cut.webp", "WebP image is not valid: not enough data."},
      {MOZAIKATOR_WITH_TIFF != 0, "rgb-lzw.tif", format_test::Fixture("rgb-lzw.tif.ppm"),
       "sken.tif", "sken.sqs", nullptr,
       "TIFF image is not valid: Can not read TIFF directory count."},
      {MOZAIKATOR_WITH_TIFF != 0, "rgb-deflate-tiles.tif",
       format_test::Fixture("rgb-deflate-tiles.tif.ppm"), "dlazdice.tiff", "dlazdice.sqs", nullptr,
       "TIFF image is not valid: Can not read TIFF directory count."},
  };
  for (const auto& c : cases) {
    if (!c.read) continue;
    SCOPED_TRACE(c.fixture);
    const auto rows =
        c.pixels.empty() ? format_test::InterlacedGifRows() : format_test::PnmRows(c.pixels);
    const std::string size =
        std::to_string(rows.front().size()) + " Y=" + std::to_string(rows.size());
    WriteFile(Work("same.bmp"), format_test::Bmp24Of(rows));
    ASSERT_EQ(Convert({"same.bmp"}).exitCode, 0);
    WriteFile(Work(c.name), format_test::Fixture(c.fixture));
    const RunResult run = Convert({c.name});
    EXPECT_EQ(run.out, ConsoleOfRun(c.name, "X=" + size, c.script));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work(c.script)), ReadFile(Work("same.sqs")));

    const std::string sound = format_test::Fixture(c.fixture);
    WriteFile(Work(c.name), c.damaged != nullptr ? format_test::Fixture(c.damaged)
                                                 : sound.substr(0, sound.size() / 2));
    WriteFile(Work(c.script), "stary skript\r\n");
    const RunResult damaged = Convert({c.name});
    EXPECT_EQ(damaged.out, ConsoleUpToLoad(c.name));
    ExpectReport(damaged.err, "EInvalidGraphic", c.message);
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(ReadFile(Work(c.script)), "stary skript\r\n");
    std::filesystem::remove(Work(c.name));
    std::filesystem::remove(Work(c.script));
    std::filesystem::remove(Work("same.bmp"));
    std::filesystem::remove(Work("same.sqs"));
  }
}

// A TGA picture converts to the script of the 24-bit BMP picture of the same pixels (those
// its fixture's expectations give), from either end, compressed or not; a TGA file cut short is
// reported, no script written, the old one kept; a header the TGA reader does not read is
// still BMP's to refuse.
TEST_F(ConversionTest, TgaConvertsLikeTheSameBmp) {
  for (const char* fixture : {"rgb24.tga", "rgb24-rle-top.tga", "mapped8-rle.tga"}) {
    SCOPED_TRACE(fixture);
    std::istringstream expected(format_test::Fixture(std::string(fixture) + ".rgba"));
    std::size_t width = 0, height = 0;
    expected >> width >> height;
    std::vector<std::vector<PixelColor>> rows(height, std::vector<PixelColor>(width));
    for (auto& row : rows) {
      for (PixelColor& pixel : row) {
        int r = 0, g = 0, b = 0, a = 0;
        expected >> r >> g >> b >> a;
        pixel = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                 static_cast<std::uint8_t>(b)};
      }
    }
    ASSERT_TRUE(expected);
    WriteFile(Work("same.bmp"), format_test::Bmp24Of(rows));
    ASSERT_EQ(Convert({"same.bmp"}).exitCode, 0);
    WriteFile(Work("textura.tga"), format_test::Fixture(fixture));
    const RunResult run = Convert({"textura.tga"});
    EXPECT_EQ(run.out, ConsoleOfRun("textura.tga", "X=7 Y=5", "textura.sqs"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work("textura.sqs")), ReadFile(Work("same.sqs")));
  }
  const std::string sound = format_test::Fixture("rgb24.tga");
  const struct {
    const char* name;
    std::string file;
    const char* failureClass;
    const char* message;
  } refused[] = {
      {"cut in its pixels", sound.substr(0, 60), "EInvalidGraphic",
       "TGA image is not valid: unexpected end of file."},
      {"pixels of 8 bits in true colour", sound.substr(0, 16) + "\x08" + sound.substr(17),
       "EInvalidGraphic", "Bitmap image is not valid."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    WriteFile(Work("textura.tga"), c.file);
    WriteFile(Work("textura.sqs"), "stary skript\r\n");
    const RunResult damaged = Convert({"textura.tga"});
    EXPECT_EQ(damaged.out, ConsoleUpToLoad("textura.tga"));
    ExpectReport(damaged.err, c.failureClass, c.message);
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(ReadFile(Work("textura.sqs")), "stary skript\r\n");
  }
}

// The refusals of the JPEG and GIF readers reach the report with their own texts; a JPEG file
// whose image data is complete converts without its end marker.
TEST_F(ConversionTest, JpegAndGifRefusalsOfTheirOwn) {
  const std::string baseline = format_test::Fixture("baseline-420.jpg");
  const std::string gifScreen =
      "GIF89a" + runaway::Le16(1) + runaway::Le16(1) + std::string("\x80\0\0\1\2\3\4\5\6;", 10);
  const struct {
    bool read;
    const char* name;
    std::string file;
    const char* message;
  } cases[] = {
      {MOZAIKATOR_WITH_JPEG != 0, "501 scans", runaway::JpegOfEmptyScans(9, 8, 500),
       "JPEG image has more than 500 scans."},
      {MOZAIKATOR_WITH_JPEG != 0, "image data cut, then the end marker",
       baseline.substr(0, baseline.find("\xFF\xDA") + 100) + "\xFF\xD9",
       "JPEG image is not valid: Corrupt JPEG data: premature end of data segment."},
      {MOZAIKATOR_WITH_GIF != 0, "screen 0 wide",
       gifScreen.substr(0, 6) + runaway::Le16(0) + gifScreen.substr(8),
       "GIF image is not valid: invalid screen width."},
      {MOZAIKATOR_WITH_GIF != 0, "screen 0 high",
       gifScreen.substr(0, 8) + runaway::Le16(0) + gifScreen.substr(10),
       "GIF image is not valid: invalid screen height."},
  };
  for (const auto& c : cases) {
    if (!c.read) continue;
    SCOPED_TRACE(c.name);
    WriteFile(Work("obraz.jpg"), c.file);
    const RunResult run = Convert({"obraz.jpg"});
    EXPECT_EQ(run.out, ConsoleUpToLoad("obraz.jpg"));
    ExpectReport(run.err, "EInvalidGraphic", c.message);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(Work("obraz.sqs")));
  }
  if (MOZAIKATOR_WITH_JPEG == 0) return;
  WriteFile(Work("obraz.jpg"), baseline);
  ASSERT_EQ(Convert({"obraz.jpg"}).exitCode, 0);
  const std::string whole = ReadFile(Work("obraz.sqs"));
  WriteFile(Work("obraz.jpg"), baseline.substr(0, baseline.size() - 2));
  const RunResult run = Convert({"obraz.jpg"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.jpg", "X=21 Y=13", "obraz.sqs"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), whole);
}

// ----- Transparency a picture's file carries

// The script of the default template for a fixture of tests/fixtures/formats (its NAME.rgba:
// the colours and alphas Pillow reads from it): the pixels whose alpha is at least
// `threshold` and whose colour is not `transparent`, the bottom row first.
std::string ScriptOfPillowPixels(const std::string& fixture, int threshold,
                                 std::optional<PixelColor> transparent = std::nullopt) {
  std::istringstream in(format_test::Fixture(fixture + ".rgba"));
  int width = 0;
  int height = 0;
  in >> width >> height;
  std::vector<std::array<int, 4>> pixels(static_cast<std::size_t>(width * height));
  for (auto& p : pixels) in >> p[0] >> p[1] >> p[2] >> p[3];
  EXPECT_TRUE(in) << fixture;
  std::vector<std::string> lines;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const auto& p = pixels[static_cast<std::size_t>((height - 1 - row) * width + x)];
      if (p[3] < threshold) continue;
      if (transparent && p[0] == transparent->red && p[1] == transparent->green &&
          p[2] == transparent->blue) {
        continue;
      }
      char line[64];
      std::snprintf(line, sizeof line, "%d %d %.3f %.3f %.3f", x, row, p[0] / 255.0, p[1] / 255.0,
                    p[2] / 255.0);
      lines.emplace_back(line);
    }
  }
  lines.emplace_back("exit");
  lines.emplace_back("\xCF");
  std::string script;
  for (const std::string& line : lines) script += line + "\r\n";
  return script;
}

TEST_F(ConversionTest, TransparentPixelsOfTheFileGiveNoLine) {
  const struct {
    bool read;
    const char* fixture;
  } pictures[] = {
      {true, "rgba8.png"},
      {true, "la8.png"},
      {true, "rgba16.png"},
      {true, "la16.png"},
      {true, "palette-trns.png"},
      {true, "grey-key.png"},
      {true, "rgb-key.png"},
      {MOZAIKATOR_WITH_GIF != 0, "transparent.gif"},
      {MOZAIKATOR_WITH_WEBP != 0, "alpha.webp"},
  };
  // The settings, and the threshold they make: 128 unless given, an integer outside 0 to 255
  // the nearest of the two.
  const struct {
    const char* settings;
    int threshold;
  } thresholds[] = {
      {"", 128},
      {"[Transparent]\r\nAlpha=0\r\n", 0},
      {"[Transparent]\r\nAlpha=1\r\n", 1},
      {"[Transparent]\r\nAlpha=$FF\r\n", 255},
      {"[Transparent]\r\nAlpha=300\r\n", 255},
      {"[Transparent]\r\nAlpha=-5\r\n", 0},
      {"[Transparent]\r\nAlpha=x\r\n", 128},
  };
  for (const auto& picture : pictures) {
    if (!picture.read) continue;
    SCOPED_TRACE(picture.fixture);
    const std::string name = std::string("logo") + std::strrchr(picture.fixture, '.');
    WriteFile(Work(name), format_test::Fixture(picture.fixture));
    for (const auto& t : thresholds) {
      SCOPED_TRACE(t.settings);
      Settings(t.settings);
      const RunResult run = Convert({name});
      EXPECT_EQ(run.out, ConsoleOfRun(name, "X=7 Y=5", "logo.sqs"));
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(ReadFile(Work("logo.sqs")), ScriptOfPillowPixels(picture.fixture, t.threshold));
    }
    // The transparent colour leaves out its pixels besides: the colour of the fifth pixel of
    // the top row (opaque enough in the alpha fixtures, alpha 129).
    std::istringstream in(format_test::Fixture(std::string(picture.fixture) + ".rgba"));
    int skip = 0, r = 0, g = 0, b = 0;
    in >> skip >> skip;
    for (int i = 0; i < 5; ++i) in >> r >> g >> b >> skip;
    Settings("[Transparent]\r\nEnabled=1\r\nR=" + std::to_string(r) + "\r\nG=" + std::to_string(g) +
             "\r\nB=" + std::to_string(b) + "\r\n");
    const RunResult run = Convert({name});
    EXPECT_EQ(run.out, ConsoleOfRun(name, "X=7 Y=5", "logo.sqs",
                                    "Pruhledna barva: R=" + std::to_string(r) +
                                        " G=" + std::to_string(g) + " B=" + std::to_string(b)));
    EXPECT_EQ(
        ReadFile(Work("logo.sqs")),
        ScriptOfPillowPixels(picture.fixture, 128,
                             PixelColor{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                        static_cast<std::uint8_t>(b)}));
    std::filesystem::remove(Work(name));
  }
}

// HEIC and AVIF pictures: their alphas as for the other formats, their transformations applied
// unless Orientation is 0 (then the pixels as stored), and their refusals with libheif's words
// or, for another kind of ISO media file, the reader's own; the old script kept.
TEST_F(ConversionTest, HeicAndAvifPicturesUprightOrAsStored) {
  if (MOZAIKATOR_WITH_HEIF == 0) GTEST_SKIP() << "this build reads no HEIF pictures";
  const struct {
    const char* fixture;
    const char* settings;
    const char* expected;  // the fixture whose .rgba holds the pixels
    int threshold;
    const char* size;
  } runs[] = {
      {"alpha.heic", "", "alpha.heic", 128, "X=21 Y=13"},
      {"alpha.avif", "[Transparent]\r\nAlpha=0\r\n", "alpha.avif", 0, "X=21 Y=13"},
      {"turned.avif", "", "turned.avif", 0, "X=13 Y=21"},
      {"turned.avif", "[Nastaveni]\r\nOrientation=0\r\n", "rgb.avif", 0, "X=21 Y=13"},
      {"cropped.avif", "", "cropped.avif", 0, "X=15 Y=9"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(std::string(r.fixture) + " " + r.settings);
    const std::string name = std::string("foto") + std::strrchr(r.fixture, '.');
    WriteFile(Work(name), format_test::Fixture(r.fixture));
    Settings(r.settings);
    const RunResult run = Convert({name});
    EXPECT_EQ(run.out, ConsoleOfRun(name, r.size, "foto.sqs"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work("foto.sqs")), ScriptOfPillowPixels(r.expected, r.threshold));
  }
  Settings("");
  const struct {
    const char* fixture;
    const char* message;
  } refused[] = {
      {"cut.heic",
       "HEIF image is not valid: Invalid input: Unexpected end of file: Extent in iloc box "
       "references data outside of file bounds (points to file position 461)."},
      {"video.avif",
       "HEIF image is not valid: its ftyp box names no HEIC or AVIF brand (\"isom\")."},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.fixture);
    WriteFile(Work("foto.heic"), format_test::Fixture(r.fixture));
    WriteFile(Work("foto.sqs"), "stary skript\r\n");
    const RunResult run = Convert({"foto.heic"});
    EXPECT_EQ(run.out, ConsoleUpToLoad("foto.heic"));
    ExpectReport(run.err, "EInvalidGraphic", r.message);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(Work("foto.sqs")), "stary skript\r\n");
  }
}

// A 32-bit BMP's fourth byte is no alpha, whatever Alpha says.
TEST_F(ConversionTest, BmpPictureHasNoAlpha) {
  bmp_test::Info info;
  info.width = 2;
  info.height = 2;
  info.bitCount = 32;
  // Blue and white below, red and green on top, each with a fourth byte of 0.
  const std::string pixels("\xFF\0\0\0\xFF\xFF\xFF\0\0\0\xFF\0\0\xFF\0\0", 16);
  WriteFile(Work("obraz.bmp"), bmp_test::File(info, "", pixels));
  Settings("[Transparent]\r\nAlpha=255\r\n");
  const RunResult run = Convert({"obraz.bmp"});
  EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", "X=2 Y=2", "obraz.sqs"));
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
}

// ----- The orientation a picture's file records

// Each of the eight orientations of each format: the script of the picture Pillow shows
// (ImageOps.exif_transpose), its upright size reported, unless Orientation=0 keeps the pixels
// as stored (those of the fixture of orientation 1).
TEST_F(ConversionTest, TheRecordedOrientationIsAppliedUnlessOrientationIsZero) {
  const struct {
    bool read;
    const char* extension;
  } formats[] = {
      {true, ".png"},
      {MOZAIKATOR_WITH_JPEG != 0, ".jpg"},
      {MOZAIKATOR_WITH_WEBP != 0, ".webp"},
  };
  const struct {
    const char* settings;
    bool applied;
  } settings[] = {
      {"", true},
      {"[Nastaveni]\r\nOrientation=1\r\n", true},
      {"[Nastaveni]\r\nOrientation=-1\r\n", true},
      {"[Nastaveni]\r\nOrientation=x\r\n", true},
      {"[Nastaveni]\r\nOrientation=0\r\n", false},
  };
  for (const auto& format : formats) {
    if (!format.read) continue;
    const std::string name = std::string("telefon") + format.extension;
    for (int o = 1; o <= 8; ++o) {
      const std::string fixture = "orient" + std::to_string(o) + format.extension;
      WriteFile(Work(name), format_test::Fixture(fixture));
      for (const auto& s : settings) {
        if (!s.applied && o != 6) continue;
        SCOPED_TRACE(fixture + " " + s.settings);
        Settings(s.settings);
        const std::string shown = s.applied ? fixture : "orient1" + std::string(format.extension);
        const bool swapped = s.applied && o >= 5;
        const RunResult run = Convert({name});
        EXPECT_EQ(run.out, ConsoleOfRun(name, swapped ? "X=5 Y=7" : "X=7 Y=5", "telefon.sqs"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(ReadFile(Work("telefon.sqs")), ScriptOfPillowPixels(shown, 0));
      }
    }
    std::filesystem::remove(Work(name));
  }
}

// The 4 x 4 picture whose 2 x 2 mosaic has, at the bottom left, the mean of 100, 100, 200 and
// 200 red; at the bottom right of three 255 blues and a 254 (254.75); at the top left of two
// blacks and two whites (127.5); at the top right of one colour.
std::string FourByFourPicture() {
  const bmp_test::Rgb black{0, 0, 0}, white{255, 255, 255}, one{10, 20, 30};
  const bmp_test::Rgb red100{100, 0, 0}, red200{200, 0, 0}, blue{0, 0, 255}, blue254{0, 0, 254};
  return bmp_test::Bmp24({{black, white, one, one},
                          {white, black, one, one},
                          {red100, red200, blue, blue},
                          {red200, red100, blue254, blue}});
}

TEST_F(ConversionTest, PictureLargerThanTheBoundsGivesItsMosaic) {
  WriteFile(Work("obraz.bmp"), FourByFourPicture());
  const std::string mosaic =
      CrLfLines({"0 0 0.588 0.000 0.000", "1 0 0.000 0.000 1.000", "0 1 0.502 0.502 0.502",
                 "1 1 0.039 0.078 0.118", "exit", "\xCF"});
  const struct {
    const char* settings;
    const char* transparency;
    std::string script;
  } cases[] = {
      {"[Nastaveni]\r\nWidth=2\r\n", "Pruhledna barva: Vypnuta", mosaic},
      {"[Nastaveni]\r\nHeight=2\r\n", "Pruhledna barva: Vypnuta", mosaic},
      {"[Nastaveni]\r\nWidth=3\r\nHeight=2\r\n", "Pruhledna barva: Vypnuta", mosaic},
      // The colour of a mosaic pixel (150, 0, 0) that no picture pixel has is not left out.
      {"[Nastaveni]\r\nWidth=2\r\n[Transparent]\r\nEnabled=1\r\nR=150\r\n",
       "Pruhledna barva: R=150 G=0 B=0", mosaic},
      // Pixels of the transparent colour weigh nothing: the top right gives no line, and the
      // top left is the mean of its blacks.
      {"[Nastaveni]\r\nWidth=2\r\n[Transparent]\r\nEnabled=1\r\nR=10\r\nG=20\r\nB=30\r\n",
       "Pruhledna barva: R=10 G=20 B=30",
       CrLfLines({"0 0 0.588 0.000 0.000", "1 0 0.000 0.000 1.000", "0 1 0.502 0.502 0.502", "exit",
                  "\xCF"})},
      {"[Nastaveni]\r\nWidth=2\r\n[Transparent]\r\nEnabled=1\r\nR=255\r\nG=255\r\nB=255\r\n",
       "Pruhledna barva: R=255 G=255 B=255",
       CrLfLines({"0 0 0.588 0.000 0.000", "1 0 0.000 0.000 1.000", "0 1 0.000 0.000 0.000",
                  "1 1 0.039 0.078 0.118", "exit", "\xCF"})},
      {"[Nastaveni]\r\nWidth=1\r\n", "Pruhledna barva: Vypnuta",
       // The mean of all sixteen: 1150 / 16 red, 590 / 16 green, 1649 / 16 blue.
       CrLfLines({"0 0 0.282 0.145 0.404", "exit", "\xCF"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    const RunResult run = Convert({"obraz.bmp"});
    const std::string size =
        c.script.find("0 1 ") == std::string::npos && c.script.find("1 1 ") == std::string::npos
            ? "X=1 Y=1"
            : "X=2 Y=2";
    EXPECT_EQ(run.out, ConsoleOfRun("obraz.bmp", size, "obraz.sqs", c.transparency));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), c.script);
  }
}

// Alphas weigh the colours: of the 4 x 2 picture's left half, two pixels are opaque (reds 200
// and 100) and two transparent, so its mean alpha is 127.5; of its right half one is opaque
// green and three transparent (63.75).
TEST_F(ConversionTest, PngPictureLargerThanTheBoundsGivesItsMosaic) {
  png_test::Image image;
  image.width = 4;
  image.height = 2;
  image.colorType = 6;
  image.samples = {200, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0,
                   100, 0, 0, 255, 0, 0, 0, 0, 0, 0,   0, 0,   0, 0, 0, 0};
  WriteFile(Work("logo.png"), png_test::File(image));
  const struct {
    const char* settings;
    std::string script;
  } cases[] = {
      {"[Nastaveni]\r\nWidth=2\r\n", CrLfLines({"0 0 0.588 0.000 0.000", "exit", "\xCF"})},
      {"[Nastaveni]\r\nWidth=2\r\n[Transparent]\r\nAlpha=64\r\n",
       CrLfLines({"0 0 0.588 0.000 0.000", "1 0 0.000 1.000 0.000", "exit", "\xCF"})},
      {"[Nastaveni]\r\nWidth=2\r\n[Transparent]\r\nAlpha=129\r\n", CrLfLines({"exit", "\xCF"})},
      // Alphas ignored: every pixel weighs its area alone.
      {"[Nastaveni]\r\nWidth=2\r\n[Transparent]\r\nAlpha=0\r\n",
       CrLfLines({"0 0 0.294 0.000 0.000", "1 0 0.000 0.251 0.000", "exit", "\xCF"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    const RunResult run = Convert({"logo.png"});
    EXPECT_EQ(run.out, ConsoleOfRun("logo.png", "X=2 Y=1", "logo.sqs"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Work("logo.sqs")), c.script);
  }
}

// Bounds that the picture fits, or none, leave it as it is: not enlarged, every byte as without
// them.
TEST_F(ConversionTest, PictureWithinTheBoundsIsConvertedAsItIs) {
  WriteFile(Work("obraz.bmp"), bmp_test::FourColorPicture());
  WriteFile(Work("obraz2.png"), png_test::FourColorPng());
  for (const char* settings :
       {"[Nastaveni]\r\nWidth=0\r\nHeight=0\r\n", "[Nastaveni]\r\nWidth=2\r\nHeight=2\r\n",
        "[Nastaveni]\r\nWidth=100\r\n", "[Nastaveni]\r\nHeight=3\r\n",
        "[Nastaveni]\r\nWidth=-1\r\nHeight=x\r\n"}) {
    SCOPED_TRACE(settings);
    Settings(settings);
    for (const char* picture : {"obraz.bmp", "obraz2.png"}) {
      const RunResult run = Convert({picture});
      const std::string script =
          std::string(picture).substr(0, std::string(picture).find('.')) + ".sqs";
      EXPECT_EQ(run.out, ConsoleOfRun(picture, "X=2 Y=2", script));
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(ReadFile(Work(script)), kFourColorScript);
    }
  }
}

}  // namespace
}  // namespace mozaikator
