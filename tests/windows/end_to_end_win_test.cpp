// Mozaikator.exe run as a Windows user runs it: command lines given byte for byte, "\" paths
// and drive letters, the settings file beside the executable, failures reported on standard
// error in the console's code page.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <vector>

#include "support/bmp_writer.h"
#include "support/format_fixtures.h"
#include "support/test_paths.h"
#include "platform/files.h"
#include "support/png_bytes.h"
#include "support/utf16_text.h"
#include "windows_support.h"  // windows.h, which tlhelp32.h needs first

#include <tlhelp32.h>

namespace mozaikator {
namespace {

using bmp_test::FourColorPicture;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;
using windows_testing::Exists;
using windows_testing::Output;
using windows_testing::RunResult;

const std::string kFourColorScript =
    "0 0 0.000 0.000 1.000\r\n1 0 1.000 1.000 1.000\r\n0 1 1.000 0.000 0.000\r\n"
    "1 1 0.000 1.000 0.000\r\nexit\r\n\xCF\r\n";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The console output after the banner line and the empty line that follows it.
std::string AfterBanner(const std::string& out) {
  EXPECT_EQ(out.rfind("Mozaikator ", 0), 0u) << out;
  const std::size_t end = out.find("\r\n\r\n");
  return end == std::string::npos ? out : out.substr(end + 4);
}

// The report with its code location, which changes from build to build, as XXXXXXXX.
std::string Located(const std::string& report) {
  return std::regex_replace(report, std::regex(" at [0-9A-F]{8}\\."), " at XXXXXXXX.");
}

std::string Report(const std::string& className, const std::string& message) {
  return "Exception " + className + " in module Mozaikator.exe at XXXXXXXX.\r\n" + message +
         ".\r\n\r\n";
}

std::string ConversionLines(const std::string& picture, const std::string& script,
                            const std::string& size = "X=2 Y=2") {
  return Lines({"Kontroluji format ...", "0 1 0.100 0.200 0.300", "",
                "Nacitam obrazek \"" + picture + "\"", "Rozmery: " + size,
                "Pruhledna barva: Vypnuta", "Vynechavam zahlavi",
                "Ukladam do souboru \"" + script + "\""});
}

// A copy of Mozaikator.exe in bin\ of a scratch directory, run from its work\ directory.
class WindowsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::CreateDirectoryA((dir_ / "bin").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA(work_.c_str(), nullptr));
    const std::string program = testing::ProgramUnderTest();
    ASSERT_TRUE(::CopyFileA(program.c_str(), program_.c_str(), FALSE)) << program;
  }
  // Runs with the command line "Mozaikator.exe" followed by `arguments` exactly.
  RunResult RunWith(const std::string& arguments, Output output = Output::File) const {
    return windows_testing::Run(program_, "Mozaikator.exe" + arguments, work_, output);
  }
  std::string Work(const std::string& name) const { return work_ + name; }

  ScratchDirectory dir_;
  std::string work_ = dir_ / "work\\";
  std::string program_ = dir_ / "bin\\Mozaikator.exe";
};

TEST_F(WindowsRun, CommandLineSplitting) {
  const std::string usage = Lines({"Pouziti:", "Mozaikator.exe vstupni_soubor.bmp"});
  struct Case {
    std::string commandLine;
    std::string argument;  // empty: no argument, the usage is shown
  };
  const std::vector<Case> cases = {
      {"Mozaikator.exe", ""},
      {"Mozaikator.exe  \t ", ""},
      {"Mozaikator.exe \"\" \"\"", ""},
      {"Mozaikator.exe \"", ""},
      {"Mozaikator.exe \"\"\"", ""},
      {"\"Mozaikator.exe\"nic.bmp", ""},  // the quoted name and what follows are one word
      {"Mozaikator.exe a\"b c\"d", "ab cd"},
      {"Mozaikator.exe \"nic tu.bmp\" dalsi", "nic tu.bmp"},
      {"Mozaikator.exe \"\"nic.bmp", "nic.bmp"},
      {"Mozaikator.exe \t\"\" nic.bmp", "nic.bmp"},
      {"Mozaikator.exe a\\b\\\"c d\"", "a\\b\\c d"},
      {"Mozaikator.exe \"neuzavreno .bmp", "neuzavreno .bmp"},
      {"\"C:\\adresar s mezerou\\Mozaikator.exe\" nic.bmp", "nic.bmp"},
      {"Mozaikator.exe nic.bmp\tdalsi", "nic.bmp"},
  };
  for (const Case& c : cases) {
    const RunResult run = windows_testing::Run(program_, c.commandLine, work_);
    const std::string expected =
        c.argument.empty() ? usage
                           : Lines({"Chyba - soubor \"" + c.argument + "\" nelze otevrit!"});
    EXPECT_EQ(AfterBanner(run.out), expected) << c.commandLine;
    EXPECT_EQ(run.err, "") << c.commandLine;
    EXPECT_EQ(run.exitCode, 1u) << c.commandLine;  // a foreseen failure is no success
  }
}

TEST_F(WindowsRun, QuotedPathWithBlanks) {
  ASSERT_TRUE(::CreateDirectoryA(Work("moje obrazky").c_str(), nullptr));
  WriteFile(Work("moje obrazky\\obraz 1.bmp"), FourColorPicture());
  const RunResult run = RunWith(" \"moje obrazky\\obraz 1.bmp\" dalsi argument");
  EXPECT_EQ(AfterBanner(run.out),
            ConversionLines("moje obrazky\\obraz 1.bmp", "moje obrazky\\obraz 1.sqs"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(ReadFile(Work("moje obrazky\\obraz 1.sqs")), kFourColorScript);
}

TEST_F(WindowsRun, DriveLettersAndBackslashPaths) {
  ASSERT_TRUE(::CreateDirectoryA(Work("data.old").c_str(), nullptr));
  const std::string drive = work_.substr(0, 2);  // the scratch directory's drive, "C:"
  struct Case {
    std::string picture;  // as given on the command line and printed
    std::string script;   // as printed
    std::string file;     // the picture's file relative to the work directory, the script's
                          // file beside it
  };
  const std::vector<Case> cases = {
      {Work("obraz.bmp"), Work("obraz.sqs"), "obraz"},
      {drive + "obraz.bmp", drive + "obraz.sqs", "obraz"},
      {"data.old\\obraz", "data.old\\obraz.sqs", "data.old\\obraz"},
      {".\\data.old\\obraz.tar.bmp", ".\\data.old\\obraz.tar.sqs", "data.old\\obraz.tar"},
  };
  for (const Case& c : cases) {
    const bool extension = c.picture.ends_with(".bmp");
    WriteFile(Work(c.file + (extension ? ".bmp" : "")), FourColorPicture());
    const RunResult run = RunWith(" \"" + c.picture + "\"");
    EXPECT_EQ(AfterBanner(run.out), ConversionLines(c.picture, c.script)) << c.picture;
    EXPECT_EQ(run.exitCode, 0u) << c.picture;
    EXPECT_EQ(ReadFile(Work(c.file + ".sqs")), kFourColorScript) << c.picture;
    ::DeleteFileA(Work(c.file + ".sqs").c_str());
  }
  // "/" reaches the file, but only "\" and ":" end a directory name for the extension.
  const RunResult slash = RunWith(" data.old/obraz");
  EXPECT_EQ(AfterBanner(slash.out), ConversionLines("data.old/obraz", "data.sqs"));
  EXPECT_EQ(ReadFile(Work("data.sqs")), kFourColorScript);
}

TEST_F(WindowsRun, SettingsBesideTheExecutableHeaderBesideTheUser) {
  const std::string settings =
      "[Nastaveni]\r\nFormat=%0:d;%1:d\r\nHeadFile=hlavicka.txt\r\n"
      "[Transparent]\r\nEnabled=1\r\nR=255\r\nG=$FF\r\nB=-1\r\n";
  WriteFile(dir_ / "bin\\cfg.ini", settings);
  WriteFile(Work("hlavicka.txt"), "hlava\n");
  WriteFile(Work("obraz.bmp"), FourColorPicture());
  const RunResult run = RunWith(" obraz.bmp");
  EXPECT_EQ(AfterBanner(run.out),
            Lines({"Kontroluji format ...", "0;1", "", "Nacitam obrazek \"obraz.bmp\"",
                   "Rozmery: X=2 Y=2", "Pruhledna barva: R=255 G=255 B=255", "Nacitam zahlavi",
                   "Ukladam do souboru \"obraz.sqs\""}));
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "hlava\r\n0;0\r\n0;1\r\n1;1\r\nexit\r\n\xCF\r\n");
  EXPECT_EQ(ReadFile(dir_ / "bin\\cfg.ini"), settings);

  // Without a settings file nothing is said about it, and none is made.
  ::DeleteFileA((dir_ / "bin\\cfg.ini").c_str());
  const RunResult plain = RunWith(" obraz.bmp");
  EXPECT_EQ(AfterBanner(plain.out), ConversionLines("obraz.bmp", "obraz.sqs"));
  EXPECT_FALSE(Exists(dir_ / "bin\\cfg.ini"));
}

TEST_F(WindowsRun, SettingsSavedAsUnicodeMeanWhatTheyMeanOnLinux) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the byte values below are those of ANSI 1252";
  // The same file, console and script as on Linux (ConversionTest has its twin).
  using utf16_test::UnicodeSettingsLine;
  WriteFile(dir_ / "bin\\cfg.ini", utf16_test::UnicodeSettings());
  WriteFile(Work(utf16_test::kUnicodeSettingsHeader), "hlava\n");
  WriteFile(Work("obraz.bmp"), FourColorPicture());
  const RunResult run = RunWith(" obraz.bmp");
  EXPECT_EQ(AfterBanner(run.out), Lines({"Kontroluji format ...", UnicodeSettingsLine(0, 1), "",
                                         "Nacitam obrazek \"obraz.bmp\"", "Rozmery: X=2 Y=2",
                                         "Pruhledna barva: R=255 G=255 B=255", "Nacitam zahlavi",
                                         "Ukladam do souboru \"obraz.sqs\""}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")),
            Lines({"hlava", UnicodeSettingsLine(0, 0), UnicodeSettingsLine(0, 1),
                   UnicodeSettingsLine(1, 1), "exit", "\xCF"}));
}

TEST_F(WindowsRun, LargeSettingsFileIsReadByTheProfileReader) {
  // 2 MiB of comment lines in front of the settings: the system's reader reads it all.
  std::string settings;
  while (settings.size() <= 2 * 1024 * 1024) settings += "; " + std::string(98, 'c') + "\r\n";
  settings += "[Nastaveni]\r\nFormat=%0:d;%1:d\r\n";
  WriteFile(dir_ / "bin\\cfg.ini", settings);
  WriteFile(Work("obraz.bmp"), FourColorPicture());
  const RunResult run = RunWith(" obraz.bmp");
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "0;0\r\n1;0\r\n0;1\r\n1;1\r\nexit\r\n\xCF\r\n") << run.out;
  ::DeleteFileA((dir_ / "bin\\cfg.ini").c_str());
}

TEST_F(WindowsRun, ScriptThatCannotBeCreatedLeavesEverythingAsItWas) {
  WriteFile(Work("ro.bmp"), FourColorPicture());
  WriteFile(Work("ro.sqs"), "keep");
  ::SetFileAttributesA(Work("ro.sqs").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteFile(Work("held.bmp"), FourColorPicture());
  WriteFile(Work("held.sqs"), "keep");
  const HANDLE held = ::CreateFileA(Work("held.sqs").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (const auto& [name, code] : {std::pair{std::string("ro"), ERROR_ACCESS_DENIED},
                                   std::pair{std::string("held"), ERROR_SHARING_VIOLATION}}) {
    const RunResult run = RunWith(" " + name + ".bmp");
    EXPECT_TRUE(run.out.ends_with(Lines({"Ukladam do souboru \"" + name + ".sqs\""}))) << run.out;
    EXPECT_EQ(Located(run.err),
              Report("EFCreateError", "Cannot create file \"" + Work(name + ".sqs") + "\". " +
                                          TrimmedSystemErrorText(code)));
    EXPECT_EQ(run.exitCode, 1u);
  }
  ::CloseHandle(held);
  EXPECT_EQ(ReadFile(Work("ro.sqs")), "keep");
  EXPECT_EQ(ReadFile(Work("held.sqs")), "keep");
  EXPECT_EQ(dir_.Entries("work").size(), 4u);
}

// The picture is never overwritten by its script, whichever spelling of its name the command
// line gives: the system drops trailing blanks and ignores letter case.
TEST_F(WindowsRun, PictureThatWouldBeOverwrittenByItsScriptIsRefused) {
  WriteFile(Work("t1.sqs"), FourColorPicture());
  for (const std::string argument : {"t1.sqs", "T1.SQS", "t1.sqs ", "t1.sqs   ", "T1.Sqs "}) {
    const RunResult run = RunWith(" \"" + argument + "\"");
    EXPECT_EQ(AfterBanner(run.out),
              Lines({"Chyba - soubor \"" + argument + "\" by byl prepsan skriptem!"}))
        << argument;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1u);
  }
  EXPECT_EQ(ReadFile(Work("t1.sqs")), FourColorPicture());
  EXPECT_EQ(dir_.Entries("work").size(), 1u);
}

TEST_F(WindowsRun, InvalidPictureIsReportedOnStandardErrorOnly) {
  WriteFile(Work("zly.bmp"), "XX not a bitmap");
  const RunResult run = RunWith(" zly.bmp");
  EXPECT_TRUE(run.out.ends_with(Lines({"", "Nacitam obrazek \"zly.bmp\""}))) << run.out;
  EXPECT_EQ(Located(run.err), Report("EInvalidGraphic", "Bitmap image is not valid"));
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_FALSE(Exists(Work("zly.sqs")));
}

TEST_F(WindowsRun, PngPictureAndDamagedPng) {
  // The PNG decoder is linked into the .exe: a PNG picture converts like the same BMP one.
  WriteFile(Work("obraz.png"), png_test::FourColorPng());
  RunResult run = RunWith(" obraz.png");
  EXPECT_EQ(AfterBanner(run.out), ConversionLines("obraz.png", "obraz.sqs"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);

  std::string damaged = png_test::FourColorPng();
  damaged[30] = static_cast<char>(damaged[30] ^ 1);  // inside IHDR: its CRC no longer matches
  WriteFile(Work("obraz.png"), damaged);
  run = RunWith(" obraz.png");
  EXPECT_TRUE(run.out.ends_with(Lines({"", "Nacitam obrazek \"obraz.png\""}))) << run.out;
  EXPECT_EQ(Located(run.err),
            Report("EInvalidGraphic", "PNG image is not valid: invalid chunk checksum"));
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), kFourColorScript);
}

#ifndef MOZAIKATOR_WITH_JPEG
#error "the build says which picture formats it reads (src/bitmap/CMakeLists.txt)"
#endif

TEST_F(WindowsRun, JpegGifAndWebpPicturesAndDamagedOnes) {
  // The decoders are compiled into the .exe: each picture converts to the script of the 24-bit
  // BMP picture of the same pixels, and a damaged file is reported, the old script kept.
  const struct {
    bool read;
    const char* fixture;
    const char* pixels;  // the PNM file of its pixels; none: interlaced.gif's own
    const char* damaged;
    const char* message;
  } cases[] = {
      {MOZAIKATOR_WITH_JPEG != 0, "baseline-420.jpg", "baseline-420.jpg.pnm", "cut.jpg",
       "JPEG image is not valid: Premature end of input file"},
      {MOZAIKATOR_WITH_JPEG != 0, "progressive.jpg", "progressive.jpg.pnm", "cut.jpg",
       "JPEG image is not valid: Premature end of input file"},
      {MOZAIKATOR_WITH_GIF != 0, "interlaced.gif", nullptr, nullptr,
       "GIF image is not valid: Failed to read from given file"},
      {MOZAIKATOR_WITH_WEBP != 0, "lossy.webp", "lossy.webp.ppm", "cut.webp",
       "WebP image is not valid: not enough data"},
      {MOZAIKATOR_WITH_WEBP != 0, "lossless.webp", "lossless.webp.ppm", "cut.webp",
       "WebP image is not valid: not enough data"},
  };
  for (const auto& c : cases) {
    if (!c.read) continue;
    SCOPED_TRACE(c.fixture);
    const auto rows = c.pixels == nullptr ? format_test::InterlacedGifRows()
                                          : format_test::PnmRows(format_test::Fixture(c.pixels));
    ASSERT_FALSE(rows.empty());
    WriteFile(Work("same.bmp"), format_test::Bmp24Of(rows));
    ASSERT_EQ(RunWith(" same.bmp").exitCode, 0u);
    const std::string picture = format_test::Fixture(c.fixture);
    WriteFile(Work("obraz"), picture);
    RunResult run = RunWith(" obraz");
    EXPECT_EQ(AfterBanner(run.out), ConversionLines("obraz", "obraz.sqs",
                                                    "X=" + std::to_string(rows.front().size()) +
                                                        " Y=" + std::to_string(rows.size())));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), ReadFile(Work("same.sqs")));

    WriteFile(Work("obraz"), c.damaged != nullptr ? format_test::Fixture(c.damaged)
                                                  : picture.substr(0, picture.size() / 2));
    run = RunWith(" obraz");
    EXPECT_TRUE(run.out.ends_with(Lines({"", "Nacitam obrazek \"obraz\""}))) << run.out;
    EXPECT_EQ(Located(run.err), Report("EInvalidGraphic", c.message));
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(ReadFile(Work("obraz.sqs")), ReadFile(Work("same.sqs")));
  }
}

TEST_F(WindowsRun, ReportIsInTheConsoleCodePageAndTheRestIsNot) {
  if (::GetACP() != 1252 || (::GetOEMCP() != 437 && ::GetOEMCP() != 850)) {
    GTEST_SKIP() << "the byte values below are those of ANSI 1252 and OEM 437/850";
  }
  // a acute in the picture's name, e grave in the header's; the header is held open for
  // writing, so it cannot be read.
  WriteFile(dir_ / "bin\\cfg.ini", "[Nastaveni]\r\nHeadFile=hlavi\xE8ka.txt\r\n");
  WriteFile(Work("obr\xE1zek.bmp"), FourColorPicture());
  WriteFile(Work("hlavi\xE8ka.txt"), "hlava");
  const HANDLE writer =
      ::CreateFileA(Work("hlavi\xE8ka.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const RunResult run = RunWith(" obr\xE1zek.bmp");
  ::CloseHandle(writer);
  EXPECT_NE(run.out.find("Nacitam obrazek \"obr\xE1zek.bmp\"\r\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with(Lines({"Nacitam zahlavi"}))) << run.out;
  std::string expectedPath = Work("hlavi\x8Aka.txt");
  EXPECT_EQ(Located(run.err),
            Report("EFOpenError", "Cannot open file \"" + expectedPath + "\". " +
                                      TrimmedSystemErrorText(ERROR_SHARING_VIOLATION)));
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_FALSE(Exists(Work("obr\xE1zek.sqs")));
}

TEST_F(WindowsRun, StandardOutputOfNoKnownKindIsReported) {
  WriteFile(Work("obraz.bmp"), FourColorPicture());
  const RunResult run = RunWith(" obraz.bmp", Output::None);
  EXPECT_EQ(Located(run.err), Report("EInOutError", "I/O error 105"));
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_FALSE(Exists(Work("obraz.sqs")));
}

// ----- interruptions

// An 8-bit picture of the given size whose pixels are almost all missing from the file, and
// so black.
std::string BlackPicture(std::uint32_t width, std::uint32_t height) {
  bmp_test::Info info;
  info.width = static_cast<std::int32_t>(width);
  info.height = static_cast<std::int32_t>(height);
  info.bitCount = 8;
  return bmp_test::File(info, std::string(1024, '\0'), std::string(100, '\x01'));
}

// Suspends or resumes every thread of the process.
void SetThreadsRunning(DWORD processId, bool running) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("no thread snapshot");
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if (running) {
      ::ResumeThread(thread);
    } else {
      ::SuspendThread(thread);
    }
    ::CloseHandle(thread);
  }
  ::CloseHandle(snapshot);
}

// The run ended before the test could catch it: try again.
struct Missed {};

TEST_F(WindowsRun, CtrlBreakMidWriteRemovesTheUnfinishedScript) {
  // A gigabyte of 1 kB lines: the run is still writing when it is caught.
  std::string wideLines;
  for (int i = 0; i < 4; ++i) wideLines += "%0:250d";
  WriteFile(dir_ / "bin\\cfg.ini", "[Nastaveni]\r\nFormat=" + wideLines + "\r\n");
  WriteFile(Work("obraz.bmp"), BlackPicture(1024, 1024));
  // The name of the temporary file once it has content, or nothing.
  const auto temporaryFile = [&] {
    std::string name;
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA(Work("*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return name;
    do {
      const std::string entry = found.cFileName;
      if (entry != "." && entry != ".." && entry != "obraz.bmp" && entry != "obraz.sqs" &&
          (found.nFileSizeLow != 0 || found.nFileSizeHigh != 0)) {
        name = entry;
      }
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return name;
  };
  bool eventSent = false;
  const auto interrupt = [&](const PROCESS_INFORMATION& process) {
    while (temporaryFile().empty()) {
      if (::WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) throw Missed{};
    }
    // Caught standing still in the middle of writing, it is sent Ctrl+Break and goes on.
    SetThreadsRunning(process.dwProcessId, false);
    const std::string temporary = temporaryFile();
    if (temporary.empty() || ::WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT) {
      SetThreadsRunning(process.dwProcessId, true);
      throw Missed{};
    }
    eventSent = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
    if (!eventSent) {
      // Wine delivers no console control events to a process group here: what the handler
      // does is done for it, and the system's own ending of the process follows.
      EXPECT_TRUE(::DeleteFileA(Work(temporary).c_str()))
          << "the open temporary file cannot be removed: error " << ::GetLastError();
      ::TerminateProcess(process.hProcess, static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    SetThreadsRunning(process.dwProcessId, true);
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      throw std::runtime_error("Ctrl+Break did not end the run");
    }
  };
  RunResult run;
  for (int attempt = 0;; ++attempt) {
    WriteFile(Work("obraz.sqs"), "keep");
    try {
      run = windows_testing::Run(program_, "Mozaikator.exe obraz.bmp", work_, Output::File,
                                 interrupt);
      break;
    } catch (const Missed&) {
      ASSERT_LT(attempt, 5) << "the run always ended before it could be caught";
    }
  }
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << std::hex << run.exitCode;
  EXPECT_EQ(ReadFile(Work("obraz.sqs")), "keep");
  EXPECT_EQ(dir_.Entries("work").size(), 2u);
  if (!eventSent) std::printf("(Ctrl+Break could not be sent: its removal was done by the test)\n");
}

}  // namespace
}  // namespace mozaikator
