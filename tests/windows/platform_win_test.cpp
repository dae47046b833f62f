// The platform services on the Windows calls.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/extended.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/fpu.h"
#include "platform/locale.h"
#include "support/failure_assertion.h"
#include "support/scratch_directory.h"
#include "windows_support.h"
#include "platform/files_testing.h"

namespace mozaikator {
namespace {

using testing::ExpectedMessage;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

// Holds a file open the way another program would.
class OpenHandle {
 public:
  // Opening never truncates an existing file and creates a missing one. `share` says what later
  // openers may ask for while this handle lives; zero shuts everybody out.
  OpenHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenHandle() { ::CloseHandle(handle_); }
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with null, so a null check would
  // take a refused open for a success.
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(WindowsFiles, FileExistsOnlyForFilesAndNeverForPatterns) {
  ScratchDirectory dir;
  WriteFile(dir / "a.bmp", "x");
  ::CreateDirectoryA((dir / "d.bmp").c_str(), nullptr);
  EXPECT_TRUE(FileExists(dir / "a.bmp"));
  EXPECT_TRUE(FileExists(dir / ".\\a.bmp"));
  EXPECT_FALSE(FileExists(dir / "missing.bmp"));
  // The name ends like a picture's, but a directory was created under it above, so existing is not
  // enough.
  EXPECT_FALSE(FileExists(dir / "d.bmp"));
  EXPECT_FALSE(FileExists(dir / ""));
  EXPECT_FALSE(FileExists(""));
  // The directory search would find a.bmp for these.
  EXPECT_FALSE(FileExists(dir / "*.bmp"));
  EXPECT_FALSE(FileExists(dir / "?.bmp"));
}

// Every name the system takes for a file leads to the same file.
TEST(WindowsFiles, SameFileWhateverTheNameSaysOfIt) {
  ScratchDirectory dir;
  WriteFile(dir / "t1.sqs", "x");
  WriteFile(dir / "t2.sqs", "x");
  ::CreateDirectoryA((dir / "sub").c_str(), nullptr);
  // Windows ignores case in names and drops dots and spaces at the end of the last part, so
  // "t1.sqs. . " still opens t1.sqs. A pattern or an empty name must match nothing.
  const struct {
    std::string other;
    bool same;
  } cases[] = {
      {dir / "t1.sqs", true},     {dir / "T1.SQS", true},
      {dir / "t1.sqs ", true},    {dir / "t1.sqs.", true},
      {dir / "t1.sqs. . ", true}, {dir / "sub\\..\\t1.sqs", true},
      {dir / "t2.sqs", false},    {dir / "t1.sqs.sqs", false},
      {dir / "t*.sqs", false},    {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFile(dir / "t1.sqs", c.other), c.same) << c.other;
  // A file has to exist to be the same as another, even when both names are equal.
  EXPECT_FALSE(SameFile(dir / "missing.sqs", dir / "missing.sqs"));
}

TEST(WindowsFiles, FullPathResolvesAgainstTheCurrentDirectoryAndDrive) {
  ScratchDirectory dir;
  // The current directory belongs to the whole process, so it is kept here and put back at the
  // end. The checks in between are EXPECTs, which let a failing test run on to that last step.
  char saved[MAX_PATH + 1];
  ::GetCurrentDirectoryA(sizeof saved, saved);
  ASSERT_TRUE(::SetCurrentDirectoryA((dir / "").c_str()));
  const std::string drive = (dir / "").substr(0, 2);  // "C:"
  EXPECT_EQ(FullPath("a.sqs"), dir / "a.sqs");
  EXPECT_EQ(FullPath(".\\x\\..\\a.sqs"), dir / "a.sqs");
  // Without a backslash after the colon, the path is relative to the current directory of that
  // drive, not to its root.
  EXPECT_EQ(FullPath(drive + "a.sqs"), dir / "a.sqs");
  // A leading backslash means the root of the current drive, so only the drive is taken from the
  // current directory.
  EXPECT_EQ(FullPath("\\b\\.\\c.sqs"), drive + "\\b\\c.sqs");
  EXPECT_EQ(FullPath("D:\\data.old\\..\\obraz.sqs"), "D:\\obraz.sqs");
  ::SetCurrentDirectoryA(saved);
}

TEST(WindowsFiles, SystemTextsAreTheSystemsWithoutTheirEnding) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    const std::string full = SystemErrorText(code);
    const std::string trimmed = TrimmedSystemErrorText(code);
    ASSERT_FALSE(trimmed.empty()) << code;
    EXPECT_EQ(full.substr(0, trimmed.size()), trimmed);
    EXPECT_NE(trimmed.back(), '.');
    // The cast matters where char is signed: a last letter above 0x7F in a translated message
    // would otherwise be negative and fail. The bound rules out spaces and line ends.
    EXPECT_GT(static_cast<unsigned char>(trimmed.back()), 0x20);
  }
}

TEST(WindowsFiles, ExecutablePathIsThisProgramsFullPath) {
  const std::string path = ExecutablePath();
  ASSERT_GT(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\");
  EXPECT_NE(path.find("windows_platform_tests.exe"), std::string::npos);
}

TEST(WindowsFiles, WholeFileReadKeepsEveryByteAndItsLimit) {
  ScratchDirectory dir;
  // The length is given because the text holds a NUL: built from the bare literal, the string
  // would stop after "ab".
  const std::string content("ab\0c\r\n\xCF", 7);
  WriteFile(dir / "h.txt", content);
  EXPECT_EQ(ReadWholeFile(dir / "h.txt", 100), content);
  // One byte over the limit of 100 is enough to be refused, and the refusal is an out-of-memory
  // failure, not a shortened result.
  WriteFile(dir / "big.txt", std::string(101, 'x'));
  EXPECT_FAILURE(ReadWholeFile(dir / "big.txt", 100), FailureClass::EOutOfMemory, "Out of memory");
  EXPECT_FAILURE(ReadWholeFile(dir / "missing.txt", 100), FailureClass::EFOpenError,
                 "Cannot open file \"" + dir / "missing.txt" + "\". " +
                     TrimmedSystemErrorText(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsFiles, InputFileSharesWithReadersOnly) {
  ScratchDirectory dir;
  WriteFile(dir / "h.txt", "abc");
  {
    // Another program writes the file: it cannot be opened.
    OpenHandle writer(dir / "h.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // This handle shares both reading and writing, so the refusal below can only come from the
    // sharing that InputFile itself asks for.
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_FAILURE(InputFile file(dir / "h.txt"), FailureClass::EFOpenError,
                   "Cannot open file \"" + dir / "h.txt" + "\". " +
                       TrimmedSystemErrorText(ERROR_SHARING_VIOLATION));
  }
  InputFile file(dir / "h.txt");
  EXPECT_EQ(file.Size(), 3u);
  // The temporary handle closes at the end of this statement, so it has no part in the next check,
  // where `file` alone must keep a writer out.
  EXPECT_TRUE(OpenHandle(dir / "h.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).IsOpen());
  EXPECT_FALSE(
      OpenHandle(dir / "h.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).IsOpen());
  // A directory is no file to read.
  EXPECT_FAILURE(InputFile directory(dir / ""), FailureClass::EFOpenError,
                 ExpectedMessage::StartingWith("Cannot open file"));
}

TEST(WindowsFiles, ReplacementIsInvisibleUntilCommittedAndRespectsReadOnly) {
  ScratchDirectory dir;
  WriteFile(dir / "s.sqs", "old content that is longer");
  {
    ReplacementFile file;
    ASSERT_EQ(file.Open(dir / "s.sqs"), 0);
    ASSERT_EQ(file.Write("new", 3), 0);
    EXPECT_EQ(ReadFile(dir / "s.sqs"), "old content that is longer");
    // Until the commit the new content lies in a second file beside the target, hence two entries;
    // afterwards one is left.
    EXPECT_EQ(dir.Entries().size(), 2u);
    ASSERT_EQ(file.Commit(), 0);
  }
  EXPECT_EQ(ReadFile(dir / "s.sqs"), "new");
  EXPECT_EQ(dir.Entries().size(), 1u);
  {
    // Leaving the scope without Commit must drop the new content and its file.
    ReplacementFile file;
    ASSERT_EQ(file.Open(dir / "s.sqs"), 0);
    ASSERT_EQ(file.Write("discarded", 9), 0);
  }
  EXPECT_EQ(ReadFile(dir / "s.sqs"), "new");
  EXPECT_EQ(dir.Entries().size(), 1u);
  {
    // The target became read-only while the new content was written.
    ReplacementFile file;
    // Open comes before the attribute is set, because it refuses a read-only target itself; this
    // way the refusal comes from Commit.
    ASSERT_EQ(file.Open(dir / "s.sqs"), 0);
    ASSERT_EQ(file.Write("refused", 7), 0);
    ::SetFileAttributesA((dir / "s.sqs").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(file.Commit(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(ReadFile(dir / "s.sqs"), "new");
  EXPECT_EQ(dir.Entries().size(), 1u);
}

// The new file's name is never longer than a script's name can be, so that a script path of
// the longest length the system takes is no obstacle.
TEST(WindowsFiles, ReplacementNameIsShortBesideTheTarget) {
  ScratchDirectory dir;
  const std::string root = dir / "";
  // With MAX_PATH at 260, `deep` is 253 characters long and "\\x.sqs" adds 6. That makes 259, the
  // most that leaves room for the closing NUL.
  const std::string deep = root + std::string(MAX_PATH - 2 - root.size() - 5, 'd');
  ASSERT_TRUE(::CreateDirectoryA(deep.c_str(), nullptr));
  const std::string target = deep + "\\x.sqs";
  ASSERT_EQ(target.size(), std::size_t{MAX_PATH - 1});
  for (const bool exists : {false, true}) {
    // The first round creates the target and leaves "new" in it. Writing "old" before the second
    // makes the final read prove a real replacement.
    if (exists) WriteFile(target, "old");
    ReplacementFile file;
    ASSERT_EQ(file.Open(target), 0) << exists;
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA((deep + "\\~*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    ::FindClose(search);
    // Four characters against the five of "x.sqs" keep the new file's path at 258, within the
    // limit that the target just meets.
    EXPECT_EQ(std::string(found.cFileName).size(), 4u) << found.cFileName;
    ASSERT_EQ(file.Write("new", 3), 0);
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(ReadFile(target), "new");
    // Entries takes a directory relative to the scratch directory, so the root is cut off.
    EXPECT_EQ(dir.Entries(deep.substr(root.size())).size(), 1u);
  }
}

TEST(WindowsFiles, ReplacementRefusesWhatTheSystemWouldNotCreate) {
  ScratchDirectory dir;
  WriteFile(dir / "ro.sqs", "keep");
  ::SetFileAttributesA((dir / "ro.sqs").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteFile(dir / "hidden.sqs", "keep");
  ::SetFileAttributesA((dir / "hidden.sqs").c_str(), FILE_ATTRIBUTE_HIDDEN);
  WriteFile(dir / "held.sqs", "keep");
  ::CreateDirectoryA((dir / "dir.sqs").c_str(), nullptr);
  OpenHandle other(dir / "held.sqs", GENERIC_READ, 0);
  ASSERT_TRUE(other.IsOpen());

  // One object goes through all the refusals, so a failed Open must leave it closed and ready for
  // the next.
  ReplacementFile file;
  EXPECT_EQ(file.Open(dir / "ro.sqs"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(file.Open(dir / "hidden.sqs"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(file.Open(dir / "dir.sqs"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(file.Open(dir / "held.sqs"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(file.Open(dir / "missing\\x.sqs"), ERROR_PATH_NOT_FOUND);
  EXPECT_NE(file.Open(dir / "bad|name.sqs"), 0);
  EXPECT_FALSE(file.IsOpen());
  // held.sqs is not read back here, since `other` still holds it without any sharing.
  EXPECT_EQ(ReadFile(dir / "ro.sqs"), "keep");
  EXPECT_EQ(ReadFile(dir / "hidden.sqs"), "keep");
  // Three files and one directory were made above; a refused Open must add nothing to them.
  EXPECT_EQ(dir.Entries().size(), 4u);
}

TEST(WindowsConsole, ReportTextGoesToTheOemCodePage) {
  // The 13 characters include a NUL, which must not end the conversion; plain ASCII comes through
  // unchanged.
  EXPECT_EQ(ToConsoleCodePage(std::string("plain \0text\r\n", 13)),
            std::string("plain \0text\r\n", 13));
  if (::GetACP() != 1252 || (::GetOEMCP() != 437 && ::GetOEMCP() != 850)) {
    GTEST_SKIP() << "the byte values below are those of ANSI 1252 and OEM 437/850";
  }
  // e acute, e grave, u umlaut
  EXPECT_EQ(ToConsoleCodePage("\xE9\xE8\xFC"), "\x82\x8A\x81");
}

TEST(WindowsConsole, CommandLineIsTheWholeString) {
  const std::optional<std::string> line = RawCommandLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("windows_platform_tests"), std::string::npos);
}

TEST(WindowsLocale, NumberSettingsOfTheThreadLocale) {
  const LocaleNumberTexts texts = UserLocaleNumberTexts();
  // Each text is optional, and reading an empty one below would be undefined, so the test stops
  // here if any is absent.
  ASSERT_TRUE(texts.thousandSeparator && texts.decimalSeparator && texts.currencyString &&
              texts.currencyFormat && texts.negativeCurrencyFormat && texts.currencyDecimals);
  if (::GetThreadLocale() != MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)) {
    GTEST_SKIP() << "the values below are those of English (United States)";
  }
  EXPECT_EQ(*texts.thousandSeparator, ",");
  EXPECT_EQ(*texts.decimalSeparator, ".");
  EXPECT_EQ(*texts.currencyString, "$");
  EXPECT_EQ(*texts.currencyFormat, "0");
  EXPECT_EQ(*texts.negativeCurrencyFormat, "0");
  EXPECT_EQ(*texts.currencyDecimals, "2");
}

unsigned short ControlWord() {
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return control;
}

void SetControlWord(unsigned short control) { __asm__ volatile("fldcw %0" : : "m"(control)); }

TEST(WindowsFpu, ExtendedPrecisionIsRestoredFromDoublePrecision) {
  const unsigned short original = ControlWord();
  // Volatile keeps the compiler from working out 1/3 beforehand: both divisions must run under the
  // control word in force at that moment.
  volatile Extended one = 1, three = 3;
  // The mask clears the precision and rounding fields together, so the result also rounds to
  // nearest. A control word of 0x037F, for example, becomes 0x027F.
  SetControlWord(static_cast<unsigned short>((original & ~0x0F00u) | 0x0200u));  // 53 bits
  const Extended asDouble = one / three;
  EnsureExtendedPrecision();
  const Extended asExtended = one / three;
  const unsigned short restored = ControlWord();
  // The original word goes back before any check, so that neither the checks nor later tests run
  // with a changed precision.
  SetControlWord(original);
  // Both precision bits set mean a 64-bit significand, and clear rounding bits mean rounding to
  // nearest.
  EXPECT_EQ(restored & 0x0F00u, 0x0300u);
  EXPECT_EQ(restored & 0x003Fu, original & 0x003Fu) << "exception masks are left alone";
  EXPECT_EQ(asDouble, static_cast<Extended>(1.0 / 3.0));
  EXPECT_NE(asExtended, asDouble);
  // 1/3 rounded to a 64-bit significand.
  EXPECT_EQ(asExtended, std::ldexp(static_cast<Extended>(0xAAAAAAAAAAAAAAABull), -65));
}

}  // namespace
}  // namespace mozaikator
