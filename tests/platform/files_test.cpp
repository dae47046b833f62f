#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

#include "platform/failure.h"
#include "platform/write_all.h"
#include "support/failure_assertion.h"
#include "support/scratch_directory.h"
#include "platform/files_testing.h"

namespace mozaikator {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_ / name; }
  void WriteFile(const std::string& name, const std::string& content) const {
    testing::WriteFile(PathOf(name), content);
  }
  std::string ReadFile(const std::string& name) const { return testing::ReadFile(PathOf(name)); }
  std::vector<std::string> Entries(const std::string& subdirectory = "") const {
    return dir_.Entries(subdirectory);
  }
  std::size_t EntryCount() const { return Entries().size(); }
  // The new files this process is writing in the directory (or its subdirectory): those
  // with a name (".mzk" and six letters or digits), and those it holds open that have none
  // yet (which the system shows as "#<number> (deleted)" there).
  std::vector<std::string> NewFiles(const std::string& subdirectory = "") const {
    std::vector<std::string> found;
    for (const std::string& name : Entries(subdirectory)) {
      if (std::regex_match(name, std::regex("\\.mzk[0-9A-Za-z]{6}"))) found.push_back(name);
    }
    const std::string directory =
        fs::canonical(subdirectory.empty() ? dir_.Path() : dir_.Path() / subdirectory).string();
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(entry.path(), error).string();
      if (!error && target.starts_with(directory + "/#") && target.ends_with(" (deleted)"))
        found.push_back(target.substr(directory.size() + 1));
    }
    return found;
  }
  testing::ScratchDirectory dir_;
};

TEST_F(FilesTest, FileExistsOnlyForNonDirectories) {
  WriteFile("a.bmp", "x");
  EXPECT_TRUE(FileExists(PathOf("a.bmp")));
  EXPECT_FALSE(FileExists(PathOf("missing.bmp")));
  EXPECT_FALSE(FileExists(dir_.Path().string()));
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

// Reads at a place leave where Read goes on as it was.
TEST_F(FilesTest, InputFileReadsAtAnyPlace) {
  WriteFile("p", "0123456789");
  InputFile file(PathOf("p"));
  char bytes[8] = {};
  ASSERT_EQ(file.Read(bytes, 2), 2u);
  EXPECT_EQ(file.ReadAt(5, bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "567");
  EXPECT_EQ(file.ReadAt(8, bytes, 8), 2u);
  EXPECT_EQ(std::string(bytes, 2), "89");
  EXPECT_EQ(file.ReadAt(10, bytes, 8), 0u);
  EXPECT_EQ(file.ReadAt(1000, bytes, 8), 0u);
  ASSERT_EQ(file.ReadFully(bytes, 8), 8u);
  EXPECT_EQ(std::string(bytes, 8), "23456789");
}

TEST_F(FilesTest, ReadWholeFileFailuresAreOrderly) {
  EXPECT_FAILURE(ReadWholeFile(PathOf("missing.txt"), 100), FailureClass::EFOpenError,
                 "Cannot open file \"" + PathOf("missing.txt") + "\". No such file or directory");
  WriteFile("big.txt", std::string(101, 'x'));
  EXPECT_FAILURE(ReadWholeFile(PathOf("big.txt"), 100), FailureClass::EOutOfMemory,
                 "Out of memory");
}

TEST_F(FilesTest, ReplacementIsInvisibleUntilCommitted) {
  WriteFile("s.sqs", "old content that is longer");
  {
    ReplacementFile file;
    ASSERT_EQ(file.Open(PathOf("s.sqs")), 0);
    ASSERT_EQ(file.Write("new", 3), 0);
    EXPECT_EQ(ReadFile("s.sqs"), "old content that is longer");
    EXPECT_EQ(NewFiles().size(), 1u);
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

TEST_F(FilesTest, SameFileFollowsLinks) {
  WriteFile("a.sqs", "x");
  WriteFile("b.sqs", "x");
  fs::create_symlink("a.sqs", PathOf("link.bmp"));
  fs::create_hard_link(PathOf("a.sqs"), PathOf("hard.bmp"));
  EXPECT_TRUE(SameFile(PathOf("a.sqs"), PathOf("a.sqs")));
  EXPECT_TRUE(SameFile(PathOf("link.bmp"), PathOf("a.sqs")));
  EXPECT_TRUE(SameFile(PathOf("a.sqs"), PathOf("hard.bmp")));
  EXPECT_TRUE(SameFile(PathOf("./link.bmp"),
                       dir_.Path().string() + "/../" + dir_.Path().filename().string() + "/a.sqs"));
  EXPECT_FALSE(SameFile(PathOf("a.sqs"), PathOf("b.sqs")));
  EXPECT_FALSE(SameFile(PathOf("missing"), PathOf("missing")));
  EXPECT_FALSE(SameFile("", ""));
}

// The new file is made in the target's directory without a name, or under a short name of
// fixed length, so that a target name of the longest length the system allows is no obstacle.
TEST_F(FilesTest, NewFileHasAShortNameBesideTheTarget) {
  const std::string longest = std::string(251, 'n') + ".sqs";
  for (const bool exists : {false, true}) {
    if (exists) WriteFile(longest, "old");
    ReplacementFile file;
    ASSERT_EQ(file.Open(PathOf(longest)), 0) << exists;
    const std::vector<std::string> made = NewFiles();
    ASSERT_EQ(made.size(), 1u);
    // Where it has a name, that is the only entry besides the target.
    EXPECT_EQ(Entries().size(), (exists ? 1u : 0u) + (made[0].starts_with("#") ? 0u : 1u));
    ASSERT_EQ(file.Write("new", 3), 0);
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(ReadFile(longest), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{longest});
  }
}

// A replaced file keeps its permission bits, but never those that would let the new content
// run with its owner's rights or change who may delete it.
TEST_F(FilesTest, ReplacedFileKeepsItsPermissionsWithoutSpecialBits) {
  const struct {
    mode_t old;
    mode_t replaced;
  } cases[] = {{0640, 0640}, {04755, 0755}, {02775, 0775}, {01777, 0777}, {07777, 0777}};
  for (const auto& c : cases) {
    WriteFile("s.sqs", "old");
    ASSERT_EQ(::chmod(PathOf("s.sqs").c_str(), c.old), 0);
    ReplacementFile file;
    ASSERT_EQ(file.Open(PathOf("s.sqs")), 0);
    ASSERT_EQ(file.Commit(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(PathOf("s.sqs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.replaced) << std::oct << c.old;
  }
}

// A link at the target path is followed as a plain creation through it would follow it: the
// file at the end of the chain is replaced (or made), with its new content made beside it, and
// every link stays as it was.
TEST_F(FilesTest, LinkAtTheTargetLeadsToTheFileReplaced) {
  fs::create_directory(PathOf("sub"));
  fs::create_directory(PathOf("links"));
  WriteFile("sub/real.sqs", "old");
  fs::create_symlink("sub/other.sqs", PathOf("mid.sqs"));
  const struct {
    std::string link;
    std::string target;    // the link's text
    std::string replaced;  // the file at the end of the chain
  } cases[] = {
      {"rel.sqs", "sub/real.sqs", "sub/real.sqs"},
      {"abs.sqs", PathOf("sub/real.sqs"), "sub/real.sqs"},
      {"chain.sqs", "rel.sqs", "sub/real.sqs"},
      {"links/up.sqs", "../sub/./real.sqs", "sub/real.sqs"},  // relative to the link's directory
      {"dangling.sqs", "sub/new.sqs", "sub/new.sqs"},
      {"dangling-chain.sqs", "mid.sqs", "sub/other.sqs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.target, PathOf(c.link));
    ReplacementFile file;
    ASSERT_EQ(file.Open(PathOf(c.link)), 0);
    EXPECT_EQ(NewFiles("sub").size(), 1u);  // the new file, beside the one it replaces
    ASSERT_EQ(file.Write(c.link.data(), c.link.size()), 0);
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(ReadFile(c.replaced), c.link);
    EXPECT_EQ(fs::read_symlink(PathOf(c.link)), c.target);
  }
  EXPECT_EQ(Entries("sub"), (std::vector<std::string>{"new.sqs", "other.sqs", "real.sqs"}));

  // Links that lead nowhere a file can be made.
  fs::create_symlink("nowhere/x.sqs", PathOf("lost.sqs"));
  fs::create_symlink("loop2.sqs", PathOf("loop1.sqs"));
  fs::create_symlink("loop1.sqs", PathOf("loop2.sqs"));
  fs::create_symlink("sub", PathOf("dir.sqs"));
  const std::vector<std::string> before = Entries();
  ReplacementFile file;
  EXPECT_EQ(file.Open(PathOf("lost.sqs")), ENOENT);
  EXPECT_EQ(file.Open(PathOf("loop1.sqs")), ELOOP);
  EXPECT_EQ(file.Open(PathOf("dir.sqs")), EISDIR);
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(Entries("sub"), (std::vector<std::string>{"new.sqs", "other.sqs", "real.sqs"}));
}

// The kernel may refuse to follow a link for this user (a link of another user in a sticky
// directory that everyone may write to): the refusal stands, nothing is made.
TEST_F(FilesTest, LinkTheSystemRefusesToFollowIsNotFollowed) {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protectedSymlinks = 0;
  if (!(setting >> protectedSymlinks) || protectedSymlinks != 1 || ::geteuid() != 0) {
    GTEST_SKIP() << "needs the super-user and fs.protected_symlinks = 1";
  }
  fs::create_directory(PathOf("shared"));
  ASSERT_EQ(::chmod(PathOf("shared").c_str(), 01777), 0);
  WriteFile("victim.sqs", "keep");
  for (const char* target : {"../victim.sqs", "../missing.sqs"}) {
    fs::remove(PathOf("shared/s.sqs"));
    fs::create_symlink(target, PathOf("shared/s.sqs"));
    ASSERT_EQ(::lchown(PathOf("shared/s.sqs").c_str(), 65534, 65534), 0);
    ReplacementFile file;
    EXPECT_EQ(file.Open(PathOf("shared/s.sqs")), EACCES) << target;
  }
  EXPECT_EQ(ReadFile("victim.sqs"), "keep");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"shared", "victim.sqs"}));
  EXPECT_EQ(Entries("shared"), std::vector<std::string>{"s.sqs"});
}

}  // namespace
}  // namespace mozaikator

namespace mozaikator {
namespace {

// What is not a regular file (a named pipe, a device) is written to, not replaced, as a
// plain creation would; a pipe that nobody reads refuses at once instead of blocking.
TEST_F(FilesTest, TargetThatIsNoRegularFileIsWrittenToInPlace) {
  ASSERT_EQ(::mkfifo(PathOf("pipe.sqs").c_str(), 0600), 0);
  fs::create_symlink("pipe.sqs", PathOf("link.sqs"));
  for (const char* name : {"pipe.sqs", "link.sqs"}) {
    ReplacementFile file;
    EXPECT_EQ(file.Open(PathOf(name)), ENXIO) << name;
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.sqs", "pipe.sqs"}));

  const int reader = ::open(PathOf("pipe.sqs").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const char* name : {"pipe.sqs", "link.sqs"}) {
    ReplacementFile file;
    ASSERT_EQ(file.Open(PathOf(name)), 0) << name;
    ASSERT_EQ(file.Write(name, 8), 0);
    ASSERT_EQ(file.Commit(), 0);
    char got[9] = {};
    EXPECT_EQ(::read(reader, got, 8), 8);
    EXPECT_STREQ(got, name);
  }
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(PathOf("pipe.sqs")));
  EXPECT_TRUE(fs::is_symlink(PathOf("link.sqs")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.sqs", "pipe.sqs"}));
}

// Pipes and devices tell no size: they are streams, read to their end.  A named pipe's
// writer is waited for, within a bound; a file that is not a pipe has none to wait for.
// Every byte in order at the file's position, or at an offset that leaves the position where
// it is; a failed write's error code, and a pipe that takes more than one write's worth.
TEST_F(FilesTest, WriteAllWritesEveryByteInOrderOrAtAnOffset) {
  const int fd = ::open(PathOf("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteAll(fd, "abcdef"), 0);
  EXPECT_EQ(WriteAll(fd, "XY", 2), 0);
  EXPECT_EQ(WriteAll(fd, "gh"), 0);
  EXPECT_EQ(WriteAll(fd, "Z", 9), 0);  // past the end: a hole before it
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 8);
  EXPECT_EQ(WriteAll(fd, ""), 0);
  ::close(fd);
  EXPECT_EQ(ReadFile("out"), std::string("abXYefgh\0Z", 10));

  const int readOnly = ::open(PathOf("out").c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  EXPECT_EQ(WriteAll(readOnly, "x"), EBADF);
  EXPECT_EQ(WriteAll(readOnly, "x", 0), EBADF);
  ::close(readOnly);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string bytes(1 << 20, 'p');
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(WriteAll(ends[1], bytes), 0);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(got, bytes);
}

TEST_F(FilesTest, PipesAndDevicesAreStreams) {
  WriteFile("soubor", "obsah");
  ASSERT_EQ(::mkfifo(PathOf("roura").c_str(), 0600), 0);
  InputFile regular(PathOf("soubor"));
  EXPECT_FALSE(regular.IsStream());
  EXPECT_EQ(regular.Size(), 5u);
  regular.AwaitWriter(60000);  // at once
  InputFile device("/dev/null");
  EXPECT_TRUE(device.IsStream());
  device.AwaitWriter(60000);  // at once
  char byte = 0;
  EXPECT_EQ(device.Read(&byte, 1), 0u);
  InputFile pipe(PathOf("roura"));
  EXPECT_TRUE(pipe.IsStream());
  EXPECT_EQ(pipe.Size(), 0u);
  pipe.AwaitWriter(20);  // nobody comes
  EXPECT_EQ(pipe.Read(&byte, 1), 0u);
}

TEST_F(FilesTest, NamedPipeWithoutWriterReadsAsEmptyInsteadOfHanging) {
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
  EXPECT_EQ(ReadWholeFile(PathOf("pipe"), 100), "");
}

}  // namespace
}  // namespace mozaikator
