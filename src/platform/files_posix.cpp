// POSIX implementation of the file-system services: questions about paths, and reading.  The
// replacement file is in replacement_file_posix.cpp and in_place_copy_posix.cpp, the write of
// every byte in write_all_posix.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/failure.h"
#include "platform/files.h"

namespace mozaikator {

// A symbolic link is followed, so a dangling one answers false, while a named pipe or a device
// answers true; IsRegularFile turns those away.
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

// Device and inode must both match, since inode numbers repeat across file systems. Hard links and
// symbolic links to one file therefore count as the same; a path that cannot be examined matches
// nothing, not even itself.
bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  return !first.empty() && !second.empty() && ::stat(first.c_str(), &a) == 0 &&
         ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path need not exist, and symbolic links stay unresolved. In the directory "/home/u",
// "a/../b/" is joined to "/home/u/a/../b/"; ".." drops "a", and the result is "/home/u/b/".
std::string FullPath(const std::string& path) {
  std::string joined;
  if (path.empty() || path.front() != '/') {
    std::vector<char> buffer(PATH_MAX + 1);
    // When the current directory cannot be had, `joined` stays empty and the path is taken from
    // the root.
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) joined = buffer.data();
    joined += '/';
  }
  joined += path;

  // Resolve "." and ".." by the text alone, as the Windows expansion does.
  std::vector<std::string_view> segments;
  // The segments are views into `joined`, which must stay unchanged until the result is built.
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." at the root has nothing to drop and stays at the root.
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
  // Without segments the result is the root, "/"; otherwise a trailing slash of the input is kept.
  if (result.empty() || (!joined.empty() && joined.back() == '/')) result += '/';
  return result;
}

std::string SystemErrorText(int code) { return std::strerror(code); }

int LastSystemError() { return errno; }

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

InputFile::InputFile(const std::string& path) {
  // Opened without blocking, so that a named pipe without a writer cannot stall the run;
  // reads then block as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowOpenFailure(path, errno);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // `info` starts zeroed, so a failed fstat does not look like a directory and errno is taken.
    // The code is saved before close, which may change errno.
    const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    ThrowOpenFailure(path, code);
  }
  handle_ = fd;
  // Zero stands for an empty regular file as well as for a pipe or device; `stream_` tells them
  // apart.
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
  // The deadline is fixed once, so a signal does not restart the wait: of 500 ms, interrupted
  // after 200, about 300 remain for the next poll.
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

// Failures are silent: `piece` is simply not called, or not called again. Each view points into
// `block`, which the next read overwrites; returning false from `piece` stops the reading.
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

// May return fewer bytes than asked for; for a nonzero `size`, zero means the end of the data.
std::size_t InputFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw Failure::StreamRead();
  }
}

// pread leaves the file offset alone, so calls can be mixed with Read. A short count means the end
// was reached: 10 bytes asked at offset 8 of a 14-byte file give 6.
std::size_t InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = ::pread(static_cast<int>(handle_), buffer + total, size - total,
                                static_cast<off_t>(offset + total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure::StreamRead();
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

}  // namespace mozaikator
