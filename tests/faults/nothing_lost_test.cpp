// A run that fails, before its script is written or while writing it, or that is
// interrupted, leaves an existing script byte for byte as it was and no new file behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp_writer.h"
#include "support/signals.h"
#include "fault_support.h"

namespace mozaikator {
namespace {

namespace fs = std::filesystem;
using bmp_test::Info;
using testing::BoundedResult;
using testing::Bounds;
using testing::MakeSparseFile;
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
  std::vector<std::vector<bmp_test::Rgb>> rows(256, std::vector<bmp_test::Rgb>(256));
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = {
          static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
          static_cast<std::uint8_t>(x ^ y)};
    }
  }
  return bmp_test::Bmp24(rows);
}

std::string Describe(const BoundedResult& run) {
  return "exit code " + std::to_string(run.exitCode) + (run.hung ? ", hung" : "") + ", signal " +
         std::to_string(run.signal) + "\nstderr:\n" + run.err;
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

// Files may grow only to a limit, and a write past it raises SIGXFSZ, which ends a process
// that does not ignore it: the program's failed write must still be reported.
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
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096},
                                    kMiB - 1, kMiB, kMiB + 1, size - 1}) {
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
  for (const auto& entry : fs::directory_iterator(program_.Work("jinde")))
    moved.push_back(entry.path().filename());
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

  const BoundedResult run = program_.ConvertIn(small, "obraz.bmp");
  EXPECT_EQ(run.exitCode, 1) << Describe(run);
  EXPECT_TRUE(testing::IsReport(run.err, "EWriteError", "Stream write error.")) << Describe(run);
  EXPECT_TRUE(ReadFile(small + "/obraz.sqs") == old_) << "the old script changed";
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(small))
    entries.push_back(entry.path().filename().string());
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
      {"not a picture", "XM" + picture.substr(2), "", "EInvalidGraphic",
       "Bitmap image is not valid."},
      {"cut inside the header", picture.substr(0, 30), "", "EReadError", "Stream read error."},
      {"unknown compression",
       bmp_test::File(Info{.width = 2, .height = 2, .bitCount = 24, .compression = 7}, "",
                      std::string(16, '\0')),
       "", "EInvalidGraphic", "Bitmap image is not valid."},
      // The trial's column 0 names an integer; a pixel's column 2 names the red fraction.
      {"template failing during the scan", picture, "[Nastaveni]\r\nFormat=%*:d\r\n",
       "EConvertError", "Format '%*:d' invalid or incompatible with argument."},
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
  const std::string header =
      bmp_test::File(Info{.width = 16384, .height = 16384, .bitCount = 32}, "", "");
  testing::MakeSparseFile(program_.Work("obraz.bmp"), header,
                          header.size() + (std::uint64_t{1} << 30));
  const BoundedResult run = program_.Convert("obraz.bmp");
  EXPECT_EQ(run.exitCode, 1) << Describe(run);
  EXPECT_TRUE(testing::IsReport(run.err, "EOutOfMemory", "Out of memory.")) << Describe(run);
  ExpectNothingLost();
}

// ----- the first failed write ends the run, whatever is left of the picture

// An 8-bit picture of the given size whose pixels are almost all missing from the file, and
// so black: a picture of millions of pixels in a file of a few hundred bytes.
std::string BlackPicture(std::int32_t width, std::int32_t height) {
  return bmp_test::File(Info{.width = width, .height = height, .bitCount = 8},
                        std::string(256 * 4, '\0'), std::string(100, '\x01'));
}

TEST_F(NothingLost, ScanEndsAtTheFirstFailedWrite) {
  // Each run, scanned to its end, would make terabytes of lines and take minutes of processor
  // time; it must end within a few seconds of it, at the first write that fails or, where the
  // script cannot be created and no line can fail, at once.
  std::string wideLines;  // lines of 4 kB, still made by the fast formatter
  for (int i = 0; i < 16; ++i) wideLines += "%0:250d";
  const std::string kWriteFailed = "Stream write error.";
  const std::string kReadOnly =
      "Cannot create file \"" + program_.Work("obraz.sqs") + "\". Permission denied.";
  const struct {
    const char* name;
    std::string picture;
    std::string format;
    bool readOnlyScript;  // else the file-size limit fails the writes
    std::string failureClass;
    std::string message;
    std::string lastLine = "Ukladam do souboru \"obraz.sqs\"";
  } cases[] = {
      {"lines of 16 MB, longer than a block, made in one thread", BlackPicture(512, 512),
       "%0:16000000d", false, "EWriteError", kWriteFailed},
      {"bands made by two threads", BlackPicture(16384, 16384), wideLines, false, "EWriteError",
       kWriteFailed},
      {"rows too wide for a band, made in one thread", BlackPicture(131072, 2048), wideLines, false,
       "EWriteError", kWriteFailed},
      {"bands, and a script that cannot be created", BlackPicture(16384, 16384), wideLines, true,
       "EFCreateError", kReadOnly},
      {"rows too wide for a band, and a script that cannot be created", BlackPicture(131072, 2048),
       wideLines, true, "EFCreateError", kReadOnly},
      // A line that may fail is still made, so that its failure is the one reported, as where
      // the script can be written.
      {"a template failing during the scan, and a script that cannot be created", LargePicture(),
       "%*:d", true, "EConvertError", "Format '%*:d' invalid or incompatible with argument.",
       "Vynechavam zahlavi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(program_.Work("obraz.bmp"), c.picture);
    program_.Settings("[Nastaveni]\r\nFormat=" + c.format + "\r\n");
    fs::permissions(program_.Work("obraz.sqs"),
                    c.readOnlyScript ? fs::perms::owner_read : fs::perms::owner_all);
    Bounds bounds;
    bounds.processorSeconds = 10;
    bounds.fileSize = c.readOnlyScript ? kMiB : kMiB / 2;
    const BoundedResult run = program_.Convert("obraz.bmp", bounds);
    fs::permissions(program_.Work("obraz.sqs"), fs::perms::owner_all);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(testing::IsReport(run.err, c.failureClass, c.message)) << Describe(run);
    EXPECT_TRUE(run.out.ends_with(c.lastLine + "\r\n")) << run.out;
    ExpectNothingLost();
  }
}

// ----- interruptions

// The run ended before the test could stop it: try again.
struct Missed {};

// Whether the program `pid` holds open a file with some content in `directory`, other than
// the files named in `known`: the new script, named or not yet named, being written.
bool WritesANewFile(pid_t pid, const std::string& directory,
                    const std::vector<std::string>& known) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (error || !target.starts_with(directory)) continue;
    const std::string name = target.substr(directory.size());
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
      return true;
  }
  return false;
}

// The program `pid` stopped by SIGSTOP as soon as it writes a new file with some content,
// and found so while it stands still: caught in the middle of writing.
void StopMidWrite(pid_t pid, const std::string& directory, const std::vector<std::string>& known) {
  siginfo_t info{};
  while (!WritesANewFile(pid, directory, known)) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      throw Missed{};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGSTOP);
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
      info.si_code != CLD_STOPPED || !WritesANewFile(pid, directory, known)) {
    throw Missed{};
  }
}

TEST_F(NothingLost, InterruptionsMidWrite) {
  // Bands of 4 kB lines that would make a terabyte: both scan threads and the writing thread
  // are busy when the run is stopped, with a temporary file growing beside the old script.
  std::string wideLines;
  for (int i = 0; i < 16; ++i) wideLines += "%0:250d";
  WriteFile(program_.Work("obraz.bmp"), BlackPicture(16384, 16384));
  program_.Settings("[Nastaveni]\r\nFormat=" + wideLines + "\r\n");

  const struct {
    const char* name;
    int signal;
    bool ignoredAtStart;  // as by nohup or for a background job: SIGTERM then ends the run
    bool limit = false;   // a limit, as a file-size limit is: the report, exit code 1
  } cases[] = {
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGQUIT", SIGQUIT, false},
      {"SIGHUP ignored from the start", SIGHUP, true},
      {"SIGINT ignored from the start", SIGINT, true},
      // Every other signal whose default action ends the process, and the one no program can
      // catch.
      {"SIGUSR1", SIGUSR1, false},
      {"SIGUSR2", SIGUSR2, false},
      {"SIGALRM", SIGALRM, false},
      {"SIGVTALRM", SIGVTALRM, false},
      {"SIGPROF", SIGPROF, false},
      {"SIGABRT", SIGABRT, false},
      {"SIGSEGV", SIGSEGV, false},
      {"SIGBUS", SIGBUS, false},
      {"SIGILL", SIGILL, false},
      {"SIGFPE", SIGFPE, false},
      {"SIGTRAP", SIGTRAP, false},
      {"SIGSYS", SIGSYS, false},
      {"SIGIO", SIGIO, false},
      {"SIGPWR", SIGPWR, false},
      {"SIGSTKFLT", SIGSTKFLT, false},
      {"SIGRTMIN", SIGRTMIN, false},
      {"SIGRTMAX", SIGRTMAX, false},
      {"SIGKILL", SIGKILL, false},
      // As the system sends it at a processor-time limit's soft limit.
      {"SIGXCPU", SIGXCPU, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A signal that the system (an emulator) does not deliver cannot end a run either.
    if (!testing::SystemDeliversSignal(c.signal)) continue;
    Bounds bounds;
    bounds.processorSeconds = 60;
    if (c.ignoredAtStart) bounds.ignoredSignals = {c.signal};
    bounds.whileRunning = [&](pid_t pid) {
      StopMidWrite(pid, program_.WorkDirectory(), {"obraz.bmp", "obraz.sqs"});
      ::kill(pid, c.signal);
      if (c.ignoredAtStart) ::kill(pid, SIGTERM);
      ::kill(pid, SIGCONT);
    };
    // A run may end before it is caught only when it is not given the processor for the
    // moment it takes to write a file-size limit's worth.
    BoundedResult run;
    for (int attempt = 0;; ++attempt) {
      try {
        run = program_.Convert("obraz.bmp", bounds);
        break;
      } catch (const Missed&) {
        ASSERT_LT(attempt, 5) << "the run always ended before it could be stopped";
        WriteFile(program_.Work("obraz.sqs"), old_);
      }
    }
    if (c.limit) {
      EXPECT_EQ(run.exitCode, 1) << Describe(run);
      EXPECT_TRUE(testing::IsReport(run.err, "EOutOfResources", "CPU time limit exceeded."))
          << Describe(run);
    } else if (testing::HandledByATool(c.signal)) {
      EXPECT_NE(run.exitCode, 0) << Describe(run);
    } else {
      EXPECT_TRUE(testing::EndedBy(run.signal, c.ignoredAtStart ? SIGTERM : c.signal))
          << Describe(run);
    }
    ExpectNothingLost();
  }
}

}  // namespace
}  // namespace mozaikator

namespace mozaikator {
namespace {

// ----- scripts written in place

// A file system of its own, made in an image file beside `path` and mounted at `path`; only
// where the test may mount one (the super-user, a loop device, the tool that makes it).
class ImageFileSystem {
 public:
  ImageFileSystem(const std::string& path, const std::string& make, std::uint64_t bytes)
      : path_(path), image_(path + ".img") {
    fs::create_directory(path_);
    if (::geteuid() != 0) return;
    MakeSparseFile(image_, "", bytes);
    mounted_ = std::system((make + " " + image_ + " >/dev/null 2>&1").c_str()) == 0 &&
               std::system(
                   ("mount -o loop,noatime " + image_ + " " + path_ + " 2>/dev/null").c_str()) == 0;
  }
  ~ImageFileSystem() {
    if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    fs::remove(image_);
  }
  bool Mounted() const { return mounted_; }
  // Bytes free for any user once everything written is on the disk.
  std::uint64_t FreeBytes() const {
    ::sync();
    struct statvfs info {};
    ::statvfs(path_.c_str(), &info);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }
  // Fills the file system until about `bytes` are free (or it takes no more).
  void LeaveFree(std::uint64_t bytes) const {
    ASSERT_GT(FreeBytes(), bytes);
    const int fd = ::open((path_ + "/plno").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Half the way at a time, as the filling file's own blocks of where its bytes are take
    // room too: it ends a block or two short of `bytes`.
    const std::string block(std::size_t{1} << 20, 'p');
    for (std::uint64_t free = FreeBytes(); free > bytes; free = FreeBytes()) {
      const std::size_t step = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>((free - bytes) / 2, 1024), block.size()));
      if (::write(fd, block.data(), step) != static_cast<ssize_t>(step)) break;
    }
    ::close(fd);
  }

 private:
  std::string path_;
  std::string image_;
  bool mounted_ = false;
};

// A picture of `side` x `side` pixels of changing colours: a script of about 27 bytes a pixel.
std::string SquarePicture(int side) {
  std::vector<std::vector<bmp_test::Rgb>> rows(static_cast<std::size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      rows[static_cast<std::size_t>(y)].push_back({static_cast<std::uint8_t>(x),
                                                   static_cast<std::uint8_t>(y * 3),
                                                   static_cast<std::uint8_t>(x ^ y)});
    }
  }
  return bmp_test::Bmp24(rows);
}

// Whether the file at `path` starts with `start`.
bool StartsWith(const std::string& path, const std::string& start) {
  std::string head(start.size(), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read =
      fd >= 0 && ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  if (fd >= 0) ::close(fd);
  return read && head == start;
}

// An old script of about `bytes` bytes.
std::string OldScriptOf(std::uint64_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i)
    text += "stary skript, radek " + std::to_string(i) + "\r\n";
  return text;
}

// The script "obraz.sqs" in the folder `box`, which takes no new file: written in place, by
// "nobody" when the tests run as the super-user.  The new script is gathered in tmp/, where
// the copy of the old one is kept.
class InPlaceNothingLost : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.OpenToOthers();
    fs::create_directory(program_.Work("tmp"));
    fs::permissions(program_.Work("tmp"), fs::perms::all | fs::perms::sticky_bit);
    bounds_.unprivileged = true;
    bounds_.environment = {"TMPDIR=" + program_.Work("tmp")};
  }
  void TearDown() override {
    if (!box_.empty()) fs::permissions(box_, fs::perms::owner_all);
  }

  // Makes the folder `box` with the picture and the old script, then closes it.
  void MakeBox(const std::string& box, const std::string& picture, const std::string& old) {
    box_ = box;
    fs::create_directory(box_);
    WriteFile(box_ + "/obraz.bmp", picture);
    WriteFile(box_ + "/obraz.sqs", old);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown((box_ + "/obraz.sqs").c_str(), testing::kNobody, testing::kNobody), 0);
    }
    fs::permissions(box_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  std::vector<std::string> BoxEntries() const {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(box_))
      entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  // The kept copies of the old script in tmp/.
  std::vector<std::string> KeptCopies() const {
    std::vector<std::string> found;
    for (const std::string& name : program_.WorkEntries("tmp")) {
      if (name.starts_with("obraz.sqs.kept-")) found.push_back(name);
    }
    return found;
  }

  ProgramCopy program_;
  Bounds bounds_;
  std::string box_;
};

// A disk too full for the new script, in a run in place, leaves the old script as it was,
// and every block the run took is given back: where the room can be reserved (ext4), where it
// cannot (ext2: the room taken by writing past the old end), and where overwriting takes new
// room (btrfs); with too little room from the start, and with room that runs out part-way.
TEST_F(InPlaceNothingLost, DiskTooFullForTheNewScript) {
  // The new script of the picture of 450 x 450 pixels, past an old one of 1800 KiB, and a
  // little more: room for its bytes but not for the blocks that say where they are.
  WriteFile(program_.Work("vzor.bmp"), SquarePicture(450));
  ASSERT_EQ(program_.Convert("vzor.bmp").exitCode, 0);
  const std::uint64_t kTail = fs::file_size(program_.Work("vzor.sqs")) - 1800 * 1024 + 4096;
  fs::remove(program_.Work("vzor.bmp"));
  fs::remove(program_.Work("vzor.sqs"));
  const struct {
    const char* name;
    std::string make;
    std::uint64_t bytes;
    int side;  // the new script's picture
    std::uint64_t old;
    std::uint64_t free;  // left free before the run
  } cases[] = {
      {"ext2, no reservation", "mkfs.ext2 -q -m 0", 12 * kMiB, 450, 1800 * 1024, 2 * kMiB},
      {"ext2, room running out", "mkfs.ext2 -q -m 0", 12 * kMiB, 450, 1800 * 1024, kTail},
      {"ext4, reserved", "mkfs.ext4 -q -m 0", 16 * kMiB, 450, 1800 * 1024, 2 * kMiB},
      // A smaller script over a larger one, which takes room only there.
      {"btrfs, overwritten", "mkfs.btrfs -q --mixed", 128 * kMiB, 330, 3 * kMiB, 2 * kMiB},
      {"btrfs, reserved", "mkfs.btrfs -q --mixed", 128 * kMiB, 450, 1800 * 1024, 2 * kMiB},
  };
  int mounted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageFileSystem disk(program_.Work("disk"), c.make, c.bytes);
    if (!disk.Mounted()) continue;
    ++mounted;
    const std::string old = OldScriptOf(c.old);
    MakeBox(program_.Work("disk/box"), SquarePicture(c.side), old);
    disk.LeaveFree(c.free);
    const std::uint64_t freeBefore = disk.FreeBytes();
    const BoundedResult run = program_.ConvertIn(box_, "obraz.bmp", bounds_);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(testing::IsReport(run.err, "EWriteError", "Stream write error.")) << Describe(run);
    EXPECT_TRUE(ReadFile(box_ + "/obraz.sqs") == old) << "the old script changed";
    EXPECT_EQ(BoxEntries(), (std::vector<std::string>{"obraz.bmp", "obraz.sqs"}));
    EXPECT_EQ(program_.WorkEntries("tmp"), std::vector<std::string>{});
    EXPECT_EQ(disk.FreeBytes(), freeBefore) << "blocks taken by the run are still taken";
    fs::permissions(box_, fs::perms::owner_all);
    box_.clear();
  }
  if (mounted == 0) GTEST_SKIP() << "cannot make and mount a file system here";
}

// A temporary folder with room for the new script but not for the copy of the old one: the
// run fails before a byte of the old script changes, and leaves nothing there.
TEST_F(InPlaceNothingLost, NoRoomToKeepTheOldScriptChangesNothing) {
  const ImageFileSystem disk(program_.Work("maly"), "mkfs.ext2 -q -m 0", kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot make and mount a file system here";
  fs::permissions(program_.Work("maly"), fs::perms::all | fs::perms::sticky_bit);
  const std::uint64_t freeBefore = disk.FreeBytes();
  const std::string old = OldScriptOf(2 * kMiB);
  MakeBox(program_.Work("box"), SquarePicture(16), old);
  Bounds bounds = bounds_;
  bounds.environment = {"TMPDIR=" + program_.Work("maly")};
  const BoundedResult run = program_.ConvertIn(box_, "obraz.bmp", bounds);
  EXPECT_EQ(run.exitCode, 1) << Describe(run);
  EXPECT_TRUE(testing::IsReport(run.err, "EWriteError", "Stream write error.")) << Describe(run);
  EXPECT_TRUE(ReadFile(box_ + "/obraz.sqs") == old) << "the old script changed";
  EXPECT_EQ(program_.WorkEntries("maly"), std::vector<std::string>{"lost+found"});
  EXPECT_EQ(disk.FreeBytes(), freeBefore);
}

// The copy into the old script fails part-way (here: the disk fails to set the script's
// size): the old script is put back from the copy kept of it, or, where even that fails, the
// report says where that copy is.
TEST_F(InPlaceNothingLost, CopyThatFailsPartWayPutsTheOldScriptBack) {
  const std::string old = OldScriptOf(200 * 1024);
  const struct {
    const char* name;
    int side;
    bool putBack;
  } cases[] = {
      {"a smaller script", 40, true},
      {"a larger script, the old one's size not to be had again", 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBox(program_.Work("box"), SquarePicture(c.side), old);
    Bounds bounds = bounds_;
    bounds.refused = testing::kTruncationsFail;
    const BoundedResult run = program_.ConvertIn(box_, "obraz.bmp", bounds);
    if (run.exitCode == testing::kNoNamespace) GTEST_SKIP() << "cannot filter system calls here";
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_EQ(BoxEntries(), (std::vector<std::string>{"obraz.bmp", "obraz.sqs"}));
    if (c.putBack) {
      EXPECT_TRUE(testing::IsReport(run.err, "EWriteError", "Stream write error."))
          << Describe(run);
      EXPECT_TRUE(ReadFile(box_ + "/obraz.sqs") == old) << "the old script was not put back";
      EXPECT_EQ(program_.WorkEntries("tmp"), std::vector<std::string>{});
    } else {
      const std::vector<std::string> kept = KeptCopies();
      ASSERT_EQ(kept.size(), 1u) << Describe(run);
      EXPECT_TRUE(testing::IsReport(run.err, "EWriteError",
                                    "Stream write error. The old script is kept in \"" +
                                        program_.Work("tmp/" + kept[0]) + "\"."))
          << Describe(run);
      EXPECT_TRUE(ReadFile(program_.Work("tmp/" + kept[0])) == old) << "the kept copy differs";
      fs::remove(program_.Work("tmp/" + kept[0]));
    }
    fs::permissions(box_, fs::perms::owner_all);
    fs::remove_all(box_);
    box_.clear();
  }
}

// No ending of a run in place, not even one that no program can catch (SIGKILL), loses the
// old script: it is whole at its path, or the new script is, or the old one is whole in the
// copy kept of it in the temporary folder.
TEST_F(InPlaceNothingLost, KillDuringTheCopyLeavesTheOldScriptWhole) {
  const std::string old = OldScriptOf(16 * kMiB);
  WriteFile(program_.Work("vzor.bmp"), SquarePicture(1000));  // a script of about 27 MB
  ASSERT_EQ(program_.Convert("vzor.bmp").exitCode, 0);
  const std::string complete = ReadFile(program_.Work("vzor.sqs"));
  MakeBox(program_.Work("box"), ReadFile(program_.Work("vzor.bmp")), old);
  const std::string script = box_ + "/obraz.sqs";
  const struct {
    const char* name;
    bool overwriting;  // killed only once the old script's first bytes have changed
  } cases[] = {{"as soon as the copy of the old script is kept", false},
               {"the old script being overwritten", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bounds bounds = bounds_;
    bounds.whileRunning = [&](pid_t pid) {
      siginfo_t info{};
      for (;;) {
        if (!KeptCopies().empty() && (!c.overwriting || !StartsWith(script, old.substr(0, 64))))
          break;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
          throw Missed{};
        }
      }
      ::kill(pid, SIGKILL);
    };
    BoundedResult run;
    for (int attempt = 0;; ++attempt) {
      try {
        run = program_.ConvertIn(box_, "obraz.bmp", bounds);
        break;
      } catch (const Missed&) {
        ASSERT_LT(attempt, 5) << "the run always ended before it could be killed";
        WriteFile(script, old);
      }
    }
    EXPECT_TRUE(testing::EndedBy(run.signal, SIGKILL)) << Describe(run);
    const std::vector<std::string> kept = KeptCopies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(ReadFile(program_.Work("tmp/" + kept[0])) == old) << "the kept copy differs";
    fs::remove(program_.Work("tmp/" + kept[0]));
    WriteFile(script, old);
  }
  // A run left to its end leaves no copy behind.
  const BoundedResult run = program_.ConvertIn(box_, "obraz.bmp", bounds_);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_TRUE(ReadFile(script) == complete);
  EXPECT_EQ(program_.WorkEntries("tmp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace mozaikator
