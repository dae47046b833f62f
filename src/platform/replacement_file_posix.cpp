// The POSIX replacement file (files.h): the new file made beside the target, or the target
// written in place with its new content gathered elsewhere, and the move over the target.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/file_parts_posix.h"
#include "platform/files.h"
#include "platform/interruptions.h"
#include "platform/write_all.h"

namespace mozaikator {

using namespace posix;

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::IsOpen() const { return handle_ >= 0; }

namespace {

// The part of `path` up to and including its last "/".
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The path at the end of the chain of symbolic links that starts at `path` (`path` itself
// when it is no link): the file that opening `path` reaches, or would create.
int FollowLinks(std::string& path) {
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
    if (links == 40) return ELOOP;
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) == text.size()) return ENAMETOOLONG;
    // A relative link is read from the directory that holds it.
    path = (text[0] == '/' ? std::string() : DirectoryOf(path)) +
           std::string(text.data(), static_cast<std::size_t>(length));
  }
}

// Whether a sticky directory keeps the run from renaming (and so replacing) a file of
// `fileOwner` in it: only the file's owner, the directory's owner and the super-user may.
bool StickyDirectoryRefuses(int directory, uid_t fileOwner) {
  struct stat info {};
  if (::fstat(directory, &info) != 0 || (info.st_mode & S_ISVTX) == 0) return false;
  const uid_t user = ::geteuid();
  return user != 0 && user != fileOwner && user != info.st_uid;
}

// A file without a name in `directory`, for content gathered before it is copied elsewhere:
// an unnamed file where there are such, else a named one that loses its name at once.
// Returns the descriptor, or -1 with errno set.
int CreateGatheringFile(int directory) {
  int fd = CreateUnnamedFile(directory);
  if (fd < 0 && LacksUnnamedFiles(errno)) {
    std::string name;
    fd = CreateUniqueFile(directory, name);
    if (fd >= 0) {
      ::unlinkat(directory, name.c_str(), 0);
      KeepOnInterruption();
    }
  }
  return fd;
}

// The gathering file in the temporary directory: $TMPDIR, or /tmp where $TMPDIR is unset, no
// full path, or no directory that takes the file (missing, not a directory, not writable).
// Returns the descriptor and the directory (`directory` open, `path` its path), or -1 with
// errno set and `path` the last directory tried.
int CreateTemporaryFile(int& directory, std::string& path) {
  const char* variable = std::getenv("TMPDIR");
  std::vector<std::string> candidates;
  if (variable != nullptr && variable[0] == '/') candidates.emplace_back(variable);
  candidates.emplace_back("/tmp");
  int error = 0;
  for (const std::string& candidate : candidates) {
    path = candidate;
    directory = ::open(candidate.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = directory < 0 ? -1 : CreateGatheringFile(directory);
    if (fd >= 0) return fd;
    error = errno;
    if (directory >= 0) ::close(directory);
    directory = -1;
  }
  errno = error;
  return -1;
}

// Takes the exclusive lock on the open file, waiting at most kLockWaitSeconds while another
// holder has it (kFileInUse then).  A file system without locks is no reason to refuse: the
// file is then written without one.
int Lock(int fd) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(ReplacementFile::kLockWaitSeconds);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int error = errno;
    if (error == ENOLCK || error == EOPNOTSUPP) return 0;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return error;
    if (std::chrono::steady_clock::now() >= deadline) return kFileInUse;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// The file at the target path as Open finds it: opened for writing, neither created nor
// emptied (`fd`, closed with this), or none (-1); its details, and the permissions that the
// new file takes.
struct ReplacementFile::ExistingTarget {
  int fd = -1;
  struct stat info {};
  mode_t mode = 0;

  ExistingTarget() = default;
  ExistingTarget(const ExistingTarget&) = delete;
  ExistingTarget& operator=(const ExistingTarget&) = delete;
  ~ExistingTarget() { Close(); }

  // The system checks the permissions and follows links as a plain creation would, its
  // refusals (a link it may not follow for this user) included; a named pipe without a reader
  // refuses at once.  Returns 0 (also where there is no such file) or the error code.
  int Find(const std::string& path) {
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) return errno;
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
      return 0;
    }
    if (::fstat(fd, &info) != 0) {
      const int code = errno;
      Close();
      return code;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The new file does not inherit the rights to run as its owner or to guard deletion.
    mode = info.st_mode & 0777;
    return 0;
  }
  bool Exists() const { return fd >= 0; }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

int ReplacementFile::Open(const std::string& targetPath) {
  Discard();
  failedPath_.clear();
  keptCopy_.clear();
  if (targetPath.empty()) return ENOENT;
  openedPath_ = targetPath;

  ExistingTarget existing;
  if (const int error = existing.Find(targetPath); error != 0) return error;
  if (existing.Exists() && !S_ISREG(existing.info.st_mode)) return WriteDirectly(existing);
  // A file without any write permission is read-only for everyone, the super-user included:
  // replacing it would silently override the owner's protection.
  if (existing.Exists() && (existing.info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return EACCES;
  }
  if (const int error = OpenTargetDirectory(targetPath); error != 0) return error;
  int error = CreateBeside(existing);
  // A writable file that cannot be replaced is written in place, as a plain creation would
  // write it; its old content stays until the new one is complete (see Commit).
  if (error != 0 && existing.Exists() && (error == EACCES || error == EPERM)) {
    error = WriteInPlace(existing, error == EPERM);
  }
  if (error != 0) Discard();
  return error;
}

// A pipe or a device is no file to replace: it gets the script as a plain creation would hand
// it over.
int ReplacementFile::WriteDirectly(ExistingTarget& existing) {
  handle_ = std::exchange(existing.fd, -1);
  direct_ = true;
  return 0;
}

// The directory of the file at the end of the target's links, opened: everything after goes
// through its descriptor, so that the length of its path never counts again.
int ReplacementFile::OpenTargetDirectory(const std::string& targetPath) {
  std::string target = targetPath;
  if (const int error = FollowLinks(target); error != 0) return error;
  const std::string directoryPath = DirectoryOf(target);
  directory_ =
      ::open(directoryPath.empty() ? "." : directoryPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) return errno;
  targetPath_ = target;
  targetName_ = target.substr(directoryPath.size());
  return 0;
}

// The new file beside the target: unnamed where the file system has such files, else under a
// random name.  A sticky directory that keeps the run from replacing the file refuses (EPERM).
int ReplacementFile::CreateBeside(ExistingTarget& existing) {
  if (existing.Exists() && StickyDirectoryRefuses(directory_, existing.info.st_uid)) return EPERM;
  int fd = CreateUnnamedFile(directory_);
  unnamed_ = fd >= 0;
  if (fd < 0 && LacksUnnamedFiles(errno)) fd = CreateUniqueFile(directory_, temporaryPath_);
  if (fd < 0) {
    const int error = errno;
    temporaryPath_.clear();
    return error;
  }
  if (existing.Exists()) {
    // The owner and group of the file replaced, where the system lets the run give them.
    // Where neither is allowed, the file keeps the run's own.
    [[maybe_unused]] const bool given =
        ::fchown(fd, existing.info.st_uid, existing.info.st_gid) == 0 ||
        ::fchown(fd, static_cast<uid_t>(-1), existing.info.st_gid) == 0;
  }
  existing.Close();
  ::fchmod(fd, existing.mode);
  handle_ = fd;
  return 0;
}

// The target written in place: opened anew for reading too and locked, the new content
// gathered beside it where its directory takes files (`besideTarget`: a sticky directory),
// else in the temporary directory.
int ReplacementFile::WriteInPlace(ExistingTarget& existing, bool besideTarget) {
  if (const int error = ReopenTarget(existing); error != 0) return error;
  if (const int error = Lock(inPlace_); error != 0) return error;
  if (besideTarget) {
    handle_ = CreateUnnamedFile(directory_);
    if (handle_ >= 0) return GatherBeside();
  }
  return GatherInTemporaryDirectory();
}

// Its old content is read for the copy kept while the new one is copied in: the file opened
// for writing is opened anew for reading too (by its path where /proc is missing, and it must
// then still be that file), and closed.
int ReplacementFile::ReopenTarget(ExistingTarget& existing) {
  constexpr int kFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int both = ::open(("/proc/self/fd/" + std::to_string(existing.fd)).c_str(), kFlags);
  int error = both < 0 ? errno : 0;
  if (both < 0 && error == ENOENT) {
    both = ::open(targetPath_.c_str(), kFlags);
    error = both >= 0 ? 0 : errno == ENOENT ? kFileReplaced : errno;
    if (both >= 0 && !SameOpenFile(existing.fd, both)) {
      ::close(both);
      both = -1;
      error = kFileReplaced;
    }
  }
  existing.Close();
  if (both < 0) return error;
  inPlace_ = both;
  return 0;
}

// The new content, in the unnamed file made beside the target, is copied from the target's
// directory.
int ReplacementFile::GatherBeside() {
  gathering_ = ::fcntl(directory_, F_DUPFD_CLOEXEC, 0);
  if (gathering_ < 0) return errno;
  const std::string directoryPath = DirectoryOf(targetPath_);
  gatheringPath_ = directoryPath.empty() ? "." : directoryPath;
  return 0;
}

// The new content gathered in the temporary directory; where none takes it, FailedPath names
// the last one tried.
int ReplacementFile::GatherInTemporaryDirectory() {
  std::string folder;
  handle_ = CreateTemporaryFile(gathering_, folder);
  if (handle_ < 0) {
    const int error = errno;
    failedPath_ = folder;
    return error;
  }
  gatheringPath_ = folder;
  return 0;
}

int ReplacementFile::Write(const char* data, std::size_t size) {
  if (handle_ < 0) return EBADF;
  return WriteAll(handle_, std::string_view(data, size));
}

bool ReplacementFile::CanWriteAt() const { return handle_ >= 0 && !direct_; }

int ReplacementFile::Position(std::uint64_t& offset) const {
  const off_t position = ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
  if (position < 0) return errno;
  offset = static_cast<std::uint64_t>(position);
  return 0;
}

int ReplacementFile::MoveTo(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  return 0;
}

int ReplacementFile::WriteAt(std::uint64_t offset, const char* data, std::size_t size) {
  if (handle_ < 0) return EBADF;
  return WriteAll(handle_, std::string_view(data, size), offset);
}

int ReplacementFile::Commit(bool& writeFailed) {
  writeFailed = false;
  if (handle_ < 0) return EBADF;
  const int fd = static_cast<int>(handle_);
  int error = 0;
  const bool gathered = inPlace_ >= 0;
  if (gathered) {
    // Everything that could fail before the write has been done: the old content goes now.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    error = size < 0 ? errno : CopyIntoPlace(fd, static_cast<std::uint64_t>(size), writeFailed);
    if (::close(inPlace_) != 0 && error == 0) {
      error = errno;
      writeFailed = true;
    }
    inPlace_ = -1;
  } else if (unnamed_) {
    // The complete file gets a name beside the target, and the name is moved over it.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0;; ++attempt) {
      temporaryPath_ = RandomName();
      RemoveOnInterruption(directory_, temporaryPath_);
      if (::linkat(AT_FDCWD, link.c_str(), directory_, temporaryPath_.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        break;
      }
      error = errno;
      KeepOnInterruption();
      temporaryPath_.clear();
      if (error != EEXIST || attempt == 1000) break;
      error = 0;
    }
  }
  handle_ = -1;
  // The gathered content of a file written in place has been copied, or failed to be.
  if (::close(fd) != 0 && error == 0 && !gathered) error = errno;
  if (!temporaryPath_.empty()) {
    if (error == 0 &&
        ::renameat(directory_, temporaryPath_.c_str(), directory_, targetName_.c_str()) != 0) {
      error = errno;
    }
    if (error != 0) ::unlinkat(directory_, temporaryPath_.c_str(), 0);
    KeepOnInterruption();
    temporaryPath_.clear();
  }
  Discard();
  return error;
}

void ReplacementFile::Discard() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
  if (!temporaryPath_.empty()) {
    ::unlinkat(directory_, temporaryPath_.c_str(), 0);
    KeepOnInterruption();
    temporaryPath_.clear();
  }
  if (inPlace_ >= 0) {
    ::close(inPlace_);  // and with it the lock
    inPlace_ = -1;
  }
  if (gathering_ >= 0) {
    ::close(gathering_);
    gathering_ = -1;
  }
  gatheringPath_.clear();
  if (directory_ >= 0) {
    ::close(directory_);
    directory_ = -1;
  }
  unnamed_ = false;
  direct_ = false;
}

}  // namespace mozaikator
