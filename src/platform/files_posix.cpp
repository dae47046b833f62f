// POSIX implementation of the file-system services.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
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

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Creates a new file at `path` with its last six bytes replaced by random letters and digits,
// readable and writable by its owner alone.  The path is named for removal on interruption
// before the file can exist.  Returns the descriptor, or -1 with errno set.
int CreateUniqueFile(std::string& path) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random = [] {
    unsigned entropy = 0;
    try {
      entropy = std::random_device{}();
    } catch (const std::exception&) {
      // The process id and the time alone.
    }
    std::seed_seq seed{entropy, static_cast<unsigned>(::getpid()), static_cast<unsigned>(std::time(nullptr))};
    return std::mt19937(seed);
  }();
  constexpr std::size_t kRandomLength = 6;
  constexpr int kAttempts = 1000;
  if (path.size() < kRandomLength) return errno = EINVAL, -1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    for (std::size_t i = path.size() - kRandomLength; i < path.size(); ++i) {
      path[i] = kCharacters[random() % (sizeof kCharacters - 1)];
    }
    RemoveOnInterruption(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    const int error = errno;
    KeepOnInterruption();
    if (error != EEXIST) return errno = error, -1;
  }
  return errno = EEXIST, -1;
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
    if (errno != EINTR) throw Failure(FailureClass::EReadError, "Stream read error");
  }
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::IsOpen() const { return handle_ >= 0; }

int ReplacementFile::Open(const std::string& targetPath) {
  Discard();
  if (targetPath.empty()) return ENOENT;

  // The file that is replaced keeps its permissions; a new one gets the usual ones.
  mode_t mode = 0;
  struct stat info {};
  if (::stat(targetPath.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // A file without any write permission is read-only for everyone, the super-user
    // included: replacing it would silently override the owner's protection.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (::access(targetPath.c_str(), W_OK) != 0) return errno;
    mode = info.st_mode & 07777;
  } else {
    if (errno != ENOENT) return errno;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string pattern = targetPath + ".XXXXXX";
  const int fd = CreateUniqueFile(pattern);
  if (fd < 0) return errno;
  ::fchmod(fd, mode);
  targetPath_ = targetPath;
  temporaryPath_ = std::move(pattern);
  handle_ = fd;
  return 0;
}

int ReplacementFile::Write(const char* data, std::size_t size) {
  if (handle_ < 0) return EBADF;
  return WriteAll(static_cast<int>(handle_), data, size);
}

int ReplacementFile::Commit() {
  if (handle_ < 0) return EBADF;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  int error = 0;
  if (::close(fd) != 0) error = errno;
  if (error == 0 && ::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporaryPath_.c_str());
  KeepOnInterruption();
  temporaryPath_.clear();
  return error;
}

void ReplacementFile::Discard() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
  if (!temporaryPath_.empty()) {
    ::unlink(temporaryPath_.c_str());
    KeepOnInterruption();
    temporaryPath_.clear();
  }
}

}  // namespace mozaikator
