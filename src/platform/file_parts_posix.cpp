/*
 * Makes new files, named or unnamed, and tells whether two files are one by device and inode
 * number. CreateUniqueFile registers each random name for removal on interruption before trying
 * it, and withdraws it when the attempt fails. Both creators answer -1 with errno set.
 */
#include "platform/file_parts_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <random>
#include <string>

#include "platform/interruptions.h"

namespace mozaikator::posix {

std::string RandomLetters() {
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random = [] {
    unsigned entropy = 0;
    try {
      entropy = std::random_device{}();
    } catch (const std::exception&) {
      // The process id and the time alone.
    }
    // The process id keeps two runs started in the same second apart even when random_device fails
    // and entropy stays 0.
    std::seed_seq seed{entropy, static_cast<unsigned>(::getpid()),
                       static_cast<unsigned>(std::time(nullptr))};
    return std::mt19937(seed);
  }();
  std::string letters;
  // The subtraction leaves out the terminating zero, so the index runs from 0 to 61.
  for (int i = 0; i < 6; ++i) letters += kCharacters[random() % (sizeof kCharacters - 1)];
  return letters;
}

std::string RandomName() { return ".mzk" + RandomLetters(); }

int CreateUniqueFile(int directory, std::string& name) {
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name = RandomName();
    RemoveOnInterruption(directory, name);
    const int fd = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Saved first, because the next call may change errno. Only EEXIST is worth another name.
    const int error = errno;
    KeepOnInterruption();
    if (error != EEXIST) return errno = error, -1;
  }
  return errno = EEXIST, -1;
}

int CreateUnnamedFile(int directory) {
#ifdef O_TMPFILE
  const int fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Without /proc the file could never be given a name.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  struct stat info {};
  if (::stat(link.c_str(), &info) != 0) {
    ::close(fd);
    // LacksUnnamedFiles accepts this code, so a caller can fall back to a named file.
    return errno = EOPNOTSUPP, -1;
  }
  return fd;
#else
  (void)directory;
  return errno = EOPNOTSUPP, -1;
#endif
}

bool LacksUnnamedFiles(int error) {
  // A kernel that does not know O_TMPFILE sees a directory opened for writing and answers EISDIR.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  // Inode numbers are unique only within one device, so both must match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool LeadsTo(const std::string& path, int fd) {
  struct stat atPath {};
  struct stat open {};
  return ::stat(path.c_str(), &atPath) == 0 && ::fstat(fd, &open) == 0 && SameFile(atPath, open);
}

bool SameOpenFile(int first, int second) {
  struct stat a {};
  struct stat b {};
  return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && SameFile(a, b);
}

}  // namespace mozaikator::posix
