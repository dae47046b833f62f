// POSIX implementation of the file-system services.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <thread>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/write_all.h"
#include "platform/interruptions.h"

namespace mozaikator {

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  return !first.empty() && !second.empty() && ::stat(first.c_str(), &a) == 0 &&
         ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FullPath(const std::string& path) {
  std::string joined;
  if (path.empty() || path.front() != '/') {
    std::vector<char> buffer(PATH_MAX + 1);
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) joined = buffer.data();
    joined += '/';
  }
  joined += path;

  // Resolve "." and ".." by the text alone, as the Windows expansion does.
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string result;
  for (const std::string_view segment : segments) {
    result += '/';
    result += segment;
  }
  if (result.empty() || (!joined.empty() && joined.back() == '/')) result += '/';
  return result;
}

std::string SystemErrorText(int code) { return std::strerror(code); }

int LastSystemError() { return errno; }

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

namespace {

// Six random letters and digits.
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
    std::seed_seq seed{entropy, static_cast<unsigned>(::getpid()),
                       static_cast<unsigned>(std::time(nullptr))};
    return std::mt19937(seed);
  }();
  std::string letters;
  for (int i = 0; i < 6; ++i) letters += kCharacters[random() % (sizeof kCharacters - 1)];
  return letters;
}

// A random name of the form ".mzkXXXXXX": short, so that any name the system takes for the
// script leaves room for it.
std::string RandomName() { return ".mzk" + RandomLetters(); }

// Creates a new file under a random name in `directory`, readable and writable by its owner
// alone, and returns its descriptor, or -1 with errno set.  The name is named for removal on
// interruption before the file can exist.
int CreateUniqueFile(int directory, std::string& name) {
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name = RandomName();
    RemoveOnInterruption(directory, name);
    const int fd = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    const int error = errno;
    KeepOnInterruption();
    if (error != EEXIST) return errno = error, -1;
  }
  return errno = EEXIST, -1;
}

// A file without a name in `directory`, readable and writable by its owner alone, that can be
// given a name later (through /proc/self/fd); -1 where the system or the file system has no
// such files.
int CreateUnnamedFile(int directory) {
#ifdef O_TMPFILE
  const int fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Without /proc the file could never be given a name.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  struct stat info {};
  if (::stat(link.c_str(), &info) != 0) {
    ::close(fd);
    return errno = EOPNOTSUPP, -1;
  }
  return fd;
#else
  (void)directory;
  return errno = EOPNOTSUPP, -1;
#endif
}

// Whether the error of an unnamed file's creation says only that the file system (or the
// system) has none, so that a named file may still be made.
bool LacksUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

}  // namespace

InputFile::InputFile(const std::string& path) {
  // Opened without blocking, so that a named pipe without a writer cannot stall the run;
  // reads then block as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowOpenFailure(path, errno);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    ThrowOpenFailure(path, code);
  }
  handle_ = fd;
  size_ = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  stream_ = !S_ISREG(info.st_mode);
}

void InputFile::AwaitWriter(int mostMilliseconds) const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  // Opened without blocking, a named pipe reports no hang-up before its first writer has come,
  // so it turns readable only once a writer has written or closed (an unnamed pipe whose
  // writer has gone is readable at once).
  pollfd ready{static_cast<int>(handle_), POLLIN, 0};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(mostMilliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) >= 0 ||
        errno != EINTR) {
      return;
    }
  }
}

void ReadRegularFile(const std::string& path, std::span<char> block,
                     const std::function<bool(std::string_view)>& piece) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    for (;;) {
      const ssize_t got = ::read(fd, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || !piece(std::string_view(block.data(), static_cast<std::size_t>(got)))) break;
    }
  }
  ::close(fd);
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw Failure::StreamRead();
  }
}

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

// The most that one write of CopyContent writes.
constexpr std::size_t kCopyStep = std::size_t{1} << 20;

// Copies the bytes of `from` from offset `done` up to `size` to the same offsets of `to`, in
// writes of at most kCopyStep bytes; `done` ends where the bytes copied end.
int CopyContent(int from, int to, std::uint64_t size, std::uint64_t& done) {
#ifdef __linux__
  // The system copies without the bytes passing through the process, where it can.
  while (done < size) {
    loff_t in = static_cast<loff_t>(done);
    loff_t out = static_cast<loff_t>(done);
    const ssize_t copied = ::copy_file_range(
        from, &in, to, &out,
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kCopyStep)), 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;
    done += static_cast<std::uint64_t>(copied);
  }
#endif
  std::vector<char> buffer(kCopyStep);
  while (done < size) {
    const ssize_t got =
        ::pread(from, buffer.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size())),
                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;
    std::size_t left = static_cast<std::size_t>(got);
    const char* p = buffer.data();
    while (left > 0) {
      const ssize_t written = ::pwrite(to, p, left, static_cast<off_t>(done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      if (written == 0) return EIO;
      p += written;
      left -= static_cast<std::size_t>(written);
      done += static_cast<std::uint64_t>(written);
    }
  }
  return 0;
}

// Signals that would end the process part-way through the copy into a file written in
// place wait until it is done; those that a fault raises cannot wait and are left alone.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    ::sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
      ::sigdelset(&all, fault);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// Syncs the entries of `directory` to the disk; where it cannot be opened for that, the
// whole file system of `file` in it.
int SyncDirectory(int directory, int file) {
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ::syncfs(file) == 0 ? 0 : errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The first `size` bytes of `from` copied into a new file in `directory` that gets the name
// "<base>.kept-XXXXXX" (`name`) only once it is complete and on the disk, its name too.
// Returns its descriptor, or -1 with `error` set and nothing left behind.
int KeepCopy(int from, std::uint64_t size, int directory, std::string base, std::string& name,
             int& error) {
  // Room for the suffix within the longest name a file may have.
  constexpr std::size_t kSuffix = sizeof ".kept-XXXXXX" - 1;
  if (base.size() > NAME_MAX - kSuffix) base.resize(NAME_MAX - kSuffix);
  std::string unfinished;  // its name while it is written, where it cannot be without one
  int fd = CreateUnnamedFile(directory);
  if (fd < 0 && LacksUnnamedFiles(errno)) fd = CreateUniqueFile(directory, unfinished);
  if (fd < 0) return error = errno, -1;
  std::uint64_t done = 0;
  error = CopyContent(from, fd, size, done);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; error == 0; ++attempt) {
    name = base + ".kept-" + RandomLetters();
    const bool linked =
        unfinished.empty()
            ? ::linkat(AT_FDCWD, link.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0
            : ::linkat(directory, unfinished.c_str(), directory, name.c_str(), 0) == 0;
    if (linked) break;
    error = errno;
    if (error == EEXIST && attempt < 1000) error = 0;
  }
  if (!unfinished.empty()) {
    ::unlinkat(directory, unfinished.c_str(), 0);
    KeepOnInterruption();
  }
  if (error == 0) error = SyncDirectory(directory, fd);
  if (error != 0) {
    if (!name.empty()) ::unlinkat(directory, name.c_str(), 0);
    name.clear();
    ::close(fd);
    return -1;
  }
  return fd;
}

// Gives back every block that the file took from `size` bytes up to `end`, its size `size`
// again.
void GiveBack(int fd, std::uint64_t size, std::uint64_t end) {
#ifdef __linux__
  // Blocks reserved past the end, which some file systems keep through a truncation.
  ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size),
              static_cast<off_t>(end - size));
#else
  (void)end;
#endif
  [[maybe_unused]] const bool truncated = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Whether the file system of `fd` writes every byte anew, in new blocks, rather than over the
// old ones (copy-on-write: Btrfs, ZFS, bcachefs).
bool WritesAnew(int fd) {
#ifdef __linux__
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  constexpr unsigned long kBtrfs = 0x9123683E;
  constexpr unsigned long kZfs = 0x2FC12FC1;
  constexpr unsigned long kBcachefs = 0xCA451A4E;
  const auto type = static_cast<unsigned long>(info.f_type);
  return type == kBtrfs || type == kZfs || type == kBcachefs;
#else
  (void)fd;
  return false;
#endif
}

// Takes the room that `size` bytes need in the file `target` of `oldSize` bytes without
// changing one of them: reserved past the end where the file system can, else written there
// from `from`, where those bytes go anyway.  A failure gives back every block it took.
int Reserve(int from, int target, std::uint64_t oldSize, std::uint64_t size) {
  // Where the disk has too little room to begin with, nothing is taken: room for the bytes
  // past the old end, and on a file system that writes every byte anew, for all of them.
  const std::uint64_t needed = WritesAnew(target) ? size : size > oldSize ? size - oldSize : 0;
  struct statvfs room {};
  if (needed > 0 && ::fstatvfs(target, &room) == 0 && room.f_frsize > 0 &&
      (needed + room.f_frsize - 1) / room.f_frsize > room.f_bavail) {
    return ENOSPC;
  }
  if (size <= oldSize) return 0;
  int error = 0;
#ifdef __linux__
  if (::fallocate(target, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                  static_cast<off_t>(size - oldSize)) == 0) {
    return 0;
  }
  error = errno;
  if (error == EOPNOTSUPP || error == ENOSYS) {
    std::uint64_t done = oldSize;
    error = CopyContent(from, target, size, done);
  }
#else
  std::uint64_t done = oldSize;
  error = CopyContent(from, target, size, done);
#endif
  if (error != 0) GiveBack(target, oldSize, size);
  return error;
}

// The old content, `size` bytes of `kept`, put back into `target`, whose bytes up to
// `changed` may have been overwritten and which may have taken blocks up to `end`.  Only the
// bytes that may have changed are written again: on a file system that writes anew
// (copy-on-write) each byte written takes room.
int PutBack(int kept, int target, std::uint64_t size, std::uint64_t changed, std::uint64_t end) {
  std::uint64_t done = 0;
  if (const int error = CopyContent(kept, target, std::min(changed, size), done); error != 0)
    return error;
  GiveBack(target, size, std::max(end, size));
  struct stat info {};
  if (::fstat(target, &info) != 0) return errno;
  if (static_cast<std::uint64_t>(info.st_size) != size) return EIO;
  return ::fsync(target) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the path `path` leads to the open file `fd`.
bool LeadsTo(const std::string& path, int fd) {
  struct stat atPath {};
  struct stat open {};
  return ::stat(path.c_str(), &atPath) == 0 && ::fstat(fd, &open) == 0 && SameFile(atPath, open);
}

// Whether two descriptors are open on one file.
bool SameOpenFile(int first, int second) {
  struct stat a {};
  struct stat b {};
  return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && SameFile(a, b);
}

}  // namespace

// Replaces the content of the locked file written in place with the first `size` bytes of
// `from`, the old content kept in a copy until the new one is on the disk.
int ReplacementFile::CopyIntoPlace(int from, std::uint64_t size, bool& writeFailed) {
  writeFailed = true;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    return EFBIG;
  }
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
  const SignalsHeld held;
  struct stat old {};
  if (::fstat(inPlace_, &old) != 0) return errno;
  const auto oldSize = static_cast<std::uint64_t>(old.st_size);
  std::string keptName;
  int error = 0;
  const int kept = KeepCopy(inPlace_, oldSize, gathering_, targetName_, keptName, error);
  if (kept < 0) return error;
  // Nothing is written into a file that its path no longer leads to: the path may now hold
  // another file, and the file may have been moved away to keep it.
  if (!LeadsTo(openedPath_, inPlace_)) {
    error = kFileReplaced;
    writeFailed = false;
  }
  if (error == 0) error = Reserve(from, inPlace_, oldSize, size);
  if (error == 0) {
    std::uint64_t done = 0;
    error = CopyContent(from, inPlace_, size, done);
    // A write that failed may have changed bytes beyond those it reported, up to its length.
    std::uint64_t changed = done + kCopyStep;
    if (error == 0 && ::ftruncate(inPlace_, static_cast<off_t>(size)) != 0) error = errno;
    if (error == 0 && ::fsync(inPlace_) != 0) {
      error = errno;
      changed = size;
    }
    if (error != 0 && PutBack(kept, inPlace_, oldSize, changed, size) != 0) {
      keptCopy_ = FullPath(gatheringPath_ + "/" + keptName);
    }
  }
  ::close(kept);
  if (keptCopy_.empty()) ::unlinkat(gathering_, keptName.c_str(), 0);
  if (error == 0) writeFailed = false;
  return error;
}

int ReplacementFile::Open(const std::string& targetPath) {
  Discard();
  failedPath_.clear();
  keptCopy_.clear();
  if (targetPath.empty()) return ENOENT;
  openedPath_ = targetPath;

  // The existing file is opened for writing, neither created nor emptied: the system checks
  // the permissions and follows links as a plain creation would, its refusals (a link it may
  // not follow for this user) included; a named pipe without a reader refuses at once.
  int existing = ::open(targetPath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const auto closeExisting = [&existing] {
    if (existing >= 0) ::close(existing);
    existing = -1;
  };
  struct stat info {};
  mode_t mode = 0;
  if (existing >= 0) {
    if (::fstat(existing, &info) != 0) {
      const int code = errno;
      closeExisting();
      return code;
    }
    ::fcntl(existing, F_SETFL, ::fcntl(existing, F_GETFL) & ~O_NONBLOCK);
    if (!S_ISREG(info.st_mode)) {
      // A pipe or a device is no file to replace: it gets the script as a plain creation
      // would hand it over.
      handle_ = existing;
      direct_ = true;
      return 0;
    }
    // A file without any write permission is read-only for everyone, the super-user
    // included: replacing it would silently override the owner's protection.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      closeExisting();
      return EACCES;
    }
    // The new file does not inherit the rights to run as its owner or to guard deletion.
    mode = info.st_mode & 0777;
  } else {
    if (errno != ENOENT) return errno;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string target = targetPath;
  if (const int error = FollowLinks(target); error != 0) {
    closeExisting();
    return error;
  }
  // Everything below goes through the directory's descriptor, so that the length of its
  // path never counts again.
  const std::string directoryPath = DirectoryOf(target);
  directory_ =
      ::open(directoryPath.empty() ? "." : directoryPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) {
    const int error = errno;
    closeExisting();
    return error;
  }
  targetPath_ = target;
  targetName_ = target.substr(directoryPath.size());

  int error = 0;
  int fd = -1;
  if (existing < 0 || !StickyDirectoryRefuses(directory_, info.st_uid)) {
    fd = CreateUnnamedFile(directory_);
    unnamed_ = fd >= 0;
    if (fd < 0 && LacksUnnamedFiles(errno)) fd = CreateUniqueFile(directory_, temporaryPath_);
    if (fd < 0) error = errno;
  } else {
    error = EPERM;
  }
  if (fd >= 0) {
    if (existing >= 0) {
      // The owner and group of the file replaced, where the system lets the run give them.
      // Where neither is allowed, the file keeps the run's own.
      [[maybe_unused]] const bool given = ::fchown(fd, info.st_uid, info.st_gid) == 0 ||
                                          ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) == 0;
    }
    closeExisting();
    ::fchmod(fd, mode);
    handle_ = fd;
    return 0;
  }
  temporaryPath_.clear();
  // A writable file that cannot be replaced is written in place, as a plain creation would
  // write it; its old content stays until the new one is complete (see Commit).
  if (existing >= 0 && (error == EACCES || error == EPERM)) {
    // Its old content is read for the copy kept while the new one is copied in: the file
    // opened above is opened anew for reading too (by its path where /proc is missing, and
    // it must then still be that file).
    constexpr int kFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int both = ::open(("/proc/self/fd/" + std::to_string(existing)).c_str(), kFlags);
    int openError = both < 0 ? errno : 0;
    if (both < 0 && openError == ENOENT) {
      both = ::open(target.c_str(), kFlags);
      openError = both >= 0 ? 0 : errno == ENOENT ? kFileReplaced : errno;
      if (both >= 0 && !SameOpenFile(existing, both)) {
        ::close(both);
        both = -1;
        openError = kFileReplaced;
      }
    }
    closeExisting();
    if (both < 0) {
      Discard();
      return openError;
    }
    inPlace_ = both;
    if (const int lockError = Lock(inPlace_); lockError != 0) {
      Discard();
      return lockError;
    }
    // Gathered beside it where its directory takes files (a sticky directory), else in the
    // temporary directory.
    if (error == EPERM) {
      handle_ = CreateUnnamedFile(directory_);
      if (handle_ >= 0) {
        gathering_ = ::fcntl(directory_, F_DUPFD_CLOEXEC, 0);
        gatheringPath_ = directoryPath.empty() ? "." : directoryPath;
        if (gathering_ < 0) {
          const int dupError = errno;
          Discard();
          return dupError;
        }
      }
    }
    if (handle_ < 0) {
      std::string folder;
      handle_ = CreateTemporaryFile(gathering_, folder);
      if (handle_ < 0) {
        const int gatherError = errno;
        Discard();
        failedPath_ = folder;
        return gatherError;
      }
      gatheringPath_ = folder;
    }
    return 0;
  }
  closeExisting();
  Discard();
  return error;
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
  while (size > 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    const ssize_t written =
        ::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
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

int WriteAll(std::intptr_t handle, std::string_view bytes) {
  const int fd = static_cast<int>(handle);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace mozaikator
