// A run that fails, before its script is written or while writing it, leaves an existing
// script byte for byte as it was and no new file behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.h"

namespace mozaikator {
namespace {

namespace fs = std::filesystem;
using testing::BoundedResult;
using testing::Bounds;
using testing::ProgramCopy;
using testing::ReadFile;
using testing::WriteFile;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The script that must survive: long enough that a partly written replacement would show.
std::string OldScript() {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "stary skript, radek " + std::to_string(i) + "\r\n";
  return text;
}

// 256 x 256 pixels of changing colours: a script of about 1.7 MB, more than one write block.
std::string LargePicture() {
  std::vector<std::vector<testing::Rgb>> rows(256, std::vector<testing::Rgb>(256));
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      rows[y][x] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y)};
    }
  }
  return testing::Bmp24(rows);
}

std::string Describe(const BoundedResult& run) {
  return "exit code " + std::to_string(run.exitCode) + (run.hung ? ", hung" : "") +
         ", signal " + std::to_string(run.signal) + "\nstderr:\n" + run.err;
}

class NothingLost : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(program_.Work("obraz.bmp"), LargePicture());
    WriteFile(program_.Work("obraz.sqs"), old_);
  }

  // The old script is untouched and the working directory holds what it held.
  void ExpectNothingLost(const std::vector<std::string>& entries = {"obraz.bmp", "obraz.sqs"}) {
    EXPECT_TRUE(ReadFile(program_.Work("obraz.sqs")) == old_) << "the old script changed";
    EXPECT_EQ(program_.WorkEntries(), entries);
  }

  const std::string old_ = OldScript();
  ProgramCopy program_;
};

TEST_F(NothingLost, WriteThatFailsAtAnyPoint) {
  // What a complete run writes, made beside the old script from a copy of the picture.
  WriteFile(program_.Work("vzor.bmp"), LargePicture());
  ASSERT_EQ(program_.Convert("vzor.bmp").exitCode, 0);
  const std::string complete = ReadFile(program_.Work("vzor.sqs"));
  fs::remove(program_.Work("vzor.bmp"));
  fs::remove(program_.Work("vzor.sqs"));
  const std::uint64_t size = complete.size();
  ASSERT_GT(size, 1 * kMiB + 1);

  // Files may grow to the limit: the first write, a write in the middle of a block, the
  // block boundary and the very last byte all fail alike.
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096}, kMiB - 1,
                                    kMiB, kMiB + 1, size - 1}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    Bounds bounds;
    bounds.fileSize = limit;
    const BoundedResult run = program_.Convert("obraz.bmp", bounds);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(testing::IsReport(run.err, "EWriteError", "Stream write error.")) << Describe(run);
    EXPECT_TRUE(run.out.ends_with("Ukladam do souboru \"obraz.sqs\"\r\n")) << run.out;
    ExpectNothingLost();
  }

  // With room for exactly the script, it replaces the old one whole.
  Bounds bounds;
  bounds.fileSize = size;
  const BoundedResult run = program_.Convert("obraz.bmp", bounds);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_TRUE(ReadFile(program_.Work("obraz.sqs")) == complete);
  EXPECT_EQ(program_.WorkEntries(), (std::vector<std::string>{"obraz.bmp", "obraz.sqs"}));
}

// A script reached through a link is kept the same way: the failed replacement leaves the
// file at the end of the link, its directory and the link as they were.
TEST_F(NothingLost, WriteThatFailsBehindALink) {
  fs::create_directory(program_.Work("jinde"));
  fs::rename(program_.Work("obraz.sqs"), program_.Work("jinde/obraz.sqs"));
  fs::create_symlink("jinde/obraz.sqs", program_.Work("obraz.sqs"));
  Bounds bounds;
  bounds.fileSize = kMiB + 1;
  const BoundedResult run = program_.Convert("obraz.bmp", bounds);
  EXPECT_EQ(run.exitCode, 1) << Describe(run);
  EXPECT_TRUE(testing::IsReport(run.err, "EWriteError", "Stream write error.")) << Describe(run);
  EXPECT_EQ(fs::read_symlink(program_.Work("obraz.sqs")), "jinde/obraz.sqs");
  ExpectNothingLost({"jinde", "obraz.bmp", "obraz.sqs"});
  std::vector<std::string> moved;
  for (const auto& entry : fs::directory_iterator(program_.Work("jinde"))) moved.push_back(entry.path().filename());
  EXPECT_EQ(moved, std::vector<std::string>{"obraz.sqs"});
}

// A file system of 1 MiB, mounted for the test; only where the test may mount one.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    fs::create_directory(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  std::uint64_t FreeBytes() const {
    struct statvfs info {};
    ::statvfs(path_.c_str(), &info);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(NothingLost, FullFileSystem) {
  const std::string small = program_.Work("maly");
  SmallFileSystem fileSystem(small);
  if (!fileSystem.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  WriteFile(small + "/obraz.bmp", LargePicture());
  WriteFile(small + "/obraz.sqs", old_);
  const std::uint64_t freeBefore = fileSystem.FreeBytes();

  const BoundedResult run = testing::RunBounded(program_.ProgramPath(), {"obraz.bmp"}, small, {});
  EXPECT_EQ(run.exitCode, 1) << Describe(run);
  EXPECT_TRUE(testing::IsReport(run.err, "EWriteError", "Stream write error.")) << Describe(run);
  EXPECT_TRUE(ReadFile(small + "/obraz.sqs") == old_) << "the old script changed";
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(small)) entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"obraz.bmp", "obraz.sqs"}));
  EXPECT_EQ(fileSystem.FreeBytes(), freeBefore) << "the unfinished script still takes room";
}

TEST_F(NothingLost, FailuresBeforeTheWrite) {
  const std::string picture = LargePicture();
  const struct {
    const char* name;
    std::string picture;
    std::string settings;
    std::string failureClass;
    std::string message;
  } cases[] = {
      {"not a picture", "XM" + picture.substr(2), "", "EInvalidGraphic", "Bitmap image is not valid."},
      {"cut inside the header", picture.substr(0, 30), "", "EReadError", "Stream read error."},
      {"unknown compression", testing::BmpFile(2, 2, 24, 7, "", std::string(16, '\0')), "",
       "EInvalidGraphic", "Bitmap image is not valid."},
      // The trial's column 0 names an integer; a pixel's column 2 names the red fraction.
      {"template failing during the scan", picture, "[Nastaveni]\r\nFormat=%*:d\r\n", "EConvertError",
       "Format '%*:d' invalid or incompatible with argument."},
      {"template failing during the scan, the header being the old script", picture,
       "[Nastaveni]\r\nFormat=%*:d\r\nHeadFile=obraz.sqs\r\n", "EConvertError",
       "Format '%*:d' invalid or incompatible with argument."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(program_.Work("obraz.bmp"), c.picture);
    program_.Settings(c.settings);
    const BoundedResult run = program_.Convert("obraz.bmp");
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(testing::IsReport(run.err, c.failureClass, c.message)) << Describe(run);
    ExpectNothingLost();
  }
}

TEST_F(NothingLost, PictureThatDoesNotFitInMemory) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "needs an address-space limit";
  // The largest picture there may be, at 32 bits: 1 GiB of pixels, held as a hole of the file
  // system, more than the whole run may have.
  const std::string header = testing::BmpFile(16384, 16384, 32, 0, "", "");
  testing::MakeSparseFile(program_.Work("obraz.bmp"), header, header.size() + (std::uint64_t{1} << 30));
  const BoundedResult run = program_.Convert("obraz.bmp");
  EXPECT_EQ(run.exitCode, 1) << Describe(run);
  EXPECT_TRUE(testing::IsReport(run.err, "EOutOfMemory", "Out of memory.")) << Describe(run);
  ExpectNothingLost();
}

}  // namespace
}  // namespace mozaikator
