// The copy of a replacement file's gathered content into the file written in place
// (ReplacementFile::CopyIntoPlace): its old content kept in a copy on the disk until the new
// one is there, its room taken first, its old content put back when the copy fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/file_parts_posix.h"
#include "platform/files.h"
#include "platform/interruptions.h"
#include "platform/write_all.h"

namespace mozaikator {

using namespace posix;

namespace {

// The most that one write of CopyContent writes.
constexpr std::size_t kCopyStep = std::size_t{1} << 20;

// Copies the bytes of `from` from offset `done` up to `size` to the same offsets of `to`, in
// writes of at most kCopyStep bytes; `done` ends where the bytes copied end (on a failure,
// where the piece that failed begins).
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
    // A write that fails part-way leaves `done` at the start of its piece: the caller counts
    // the whole piece as changed.
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    if (const int error = WriteAll(to, piece, done); error != 0) return error;
    done += piece.size();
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

}  // namespace mozaikator
