#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/failure.h"

namespace mozaikator {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("moz-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  std::size_t EntryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(FilesTest, FileExistsOnlyForNonDirectories) {
  WriteFile("a.bmp", "x");
  EXPECT_TRUE(FileExists(PathOf("a.bmp")));
  EXPECT_FALSE(FileExists(PathOf("missing.bmp")));
  EXPECT_FALSE(FileExists(dir_.string()));
  EXPECT_FALSE(FileExists(""));
}

TEST(FullPath, ResolvesAgainstCurrentDirectory) {
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(FullPath("a.sqs"), cwd + "/a.sqs");
  EXPECT_EQ(FullPath("./x/../a.sqs"), cwd + "/a.sqs");
  EXPECT_EQ(FullPath("/tmp//b/./c.sqs"), "/tmp/b/c.sqs");
  EXPECT_EQ(FullPath("/"), "/");
}

TEST(SystemErrorText, TrimmedLosesTrailingBlanksAndFullStops) {
  EXPECT_EQ(TrimmedSystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(TrimmedSystemErrorText(EACCES), "Permission denied");
}

TEST_F(FilesTest, ReadWholeFileReadsEveryByte) {
  const std::string content("ab\0c\r\n", 6);
  WriteFile("h.txt", content);
  EXPECT_EQ(ReadWholeFile(PathOf("h.txt"), 100), content);
}

TEST_F(FilesTest, ReadWholeFileFailuresAreOrderly) {
  try {
    ReadWholeFile(PathOf("missing.txt"), 100);
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.ClassName(), "EFOpenError");
    EXPECT_EQ(failure.Message(),
              "Cannot open file \"" + PathOf("missing.txt") + "\". No such file or directory");
  }
  WriteFile("big.txt", std::string(101, 'x'));
  try {
    ReadWholeFile(PathOf("big.txt"), 100);
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.ClassName(), "EOutOfMemory");
  }
}

TEST_F(FilesTest, ReplacementIsInvisibleUntilCommitted) {
  WriteFile("s.sqs", "old content that is longer");
  {
    ReplacementFile file;
    ASSERT_EQ(file.Open(PathOf("s.sqs")), 0);
    ASSERT_EQ(file.Write("new", 3), 0);
    EXPECT_EQ(ReadFile("s.sqs"), "old content that is longer");
    EXPECT_EQ(EntryCount(), 2u);
    ASSERT_EQ(file.Commit(), 0);
  }
  EXPECT_EQ(ReadFile("s.sqs"), "new");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FilesTest, DiscardedReplacementLeavesNothingBehind) {
  WriteFile("s.sqs", "old");
  {
    ReplacementFile file;
    ASSERT_EQ(file.Open(PathOf("s.sqs")), 0);
    ASSERT_EQ(file.Write("new", 3), 0);
  }
  EXPECT_EQ(ReadFile("s.sqs"), "old");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FilesTest, ReplacementRefusesWhatCannotBeWritten) {
  WriteFile("ro.sqs", "keep");
  fs::permissions(PathOf("ro.sqs"), fs::perms::owner_read);
  fs::create_directory(PathOf("dir.sqs"));
  ReplacementFile file;
  EXPECT_EQ(file.Open(PathOf("ro.sqs")), EACCES);
  EXPECT_EQ(file.Open(PathOf("dir.sqs")), EISDIR);
  EXPECT_EQ(file.Open(PathOf("missing/x.sqs")), ENOENT);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadFile("ro.sqs"), "keep");
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(FilesTest, NewScriptGetsTheUsualPermissions) {
  const mode_t mask = ::umask(022);
  ReplacementFile file;
  ASSERT_EQ(file.Open(PathOf("n.sqs")), 0);
  ASSERT_EQ(file.Commit(), 0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(PathOf("n.sqs").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace mozaikator

namespace mozaikator {
namespace {

TEST_F(FilesTest, NamedPipeWithoutWriterReadsAsEmptyInsteadOfHanging) {
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
  EXPECT_EQ(ReadWholeFile(PathOf("pipe"), 100), "");
}

}  // namespace
}  // namespace mozaikator
