// POSIX implementation of the file-system services.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// Creates a new file at `path` with its last six bytes replaced by random letters and digits,
// readable and writable by its owner alone.  The path is named for removal on interruption
// before the file can exist.  Returns the descriptor, or -1 with errno set.
int CreateUniqueFile(std::string& path) {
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

}  // namespace

int ReplacementFile::Open(const std::string& targetPath) {
  Discard();
  if (targetPath.empty()) return ENOENT;

  // The existing file is opened for writing, neither created nor emptied: the system checks
  // the permissions and follows links as a plain creation would, its refusals (a link it may
  // not follow for this user) included; a named pipe without a reader refuses at once.
  const int existing = ::open(targetPath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const auto writeInPlace = [&](bool emptyFirst) {
    ::fcntl(existing, F_SETFL, ::fcntl(existing, F_GETFL) & ~O_NONBLOCK);
    handle_ = existing;
    emptyFirst_ = emptyFirst;
    return 0;
  };
  mode_t mode = 0;
  if (existing >= 0) {
    struct stat info {};
    if (::fstat(existing, &info) != 0) {
      const int code = errno;
      ::close(existing);
      return code;
    }
    if (!S_ISREG(info.st_mode)) {
      // A pipe or a device is no file to replace: it gets the script as a plain creation
      // would hand it over.
      return writeInPlace(false);
    }
    // A file without any write permission is read-only for everyone, the super-user
    // included: replacing it would silently override the owner's protection.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      ::close(existing);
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
  int error = FollowLinks(target);
  // A short name of fixed length: any name the system takes for the script leaves room for it.
  std::string temporary = DirectoryOf(target) + ".mzkXXXXXX";
  int fd = -1;
  if (error == 0) {
    fd = CreateUniqueFile(temporary);
    if (fd < 0) error = errno;
  }
  if (fd >= 0) {
    if (existing >= 0) ::close(existing);
    ::fchmod(fd, mode);
    targetPath_ = std::move(target);
    temporaryPath_ = std::move(temporary);
    handle_ = fd;
    return 0;
  }
  // A writable file in a directory where no file may be made is written in place, as a
  // plain creation would write it; its old content is cut away at the first write.
  if (existing >= 0 && (error == EACCES || error == EPERM)) return writeInPlace(true);
  if (existing >= 0) ::close(existing);
  return error;
}

int ReplacementFile::Write(const char* data, std::size_t size) {
  if (handle_ < 0) return EBADF;
  if (emptyFirst_) {
    emptyFirst_ = false;
    if (::ftruncate(static_cast<int>(handle_), 0) != 0) return errno;
  }
  return WriteAll(handle_, std::string_view(data, size));
}

bool ReplacementFile::CanWriteAt() const { return handle_ >= 0 && !temporaryPath_.empty(); }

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

int ReplacementFile::Commit() {
  if (handle_ < 0) return EBADF;
  int error = Write(nullptr, 0);  // a file written in place is emptied even if nothing came
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (!temporaryPath_.empty()) {
    if (error == 0 && ::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporaryPath_.c_str());
    KeepOnInterruption();
    temporaryPath_.clear();
  }
  return error;
}

void ReplacementFile::Discard() {
  emptyFirst_ = false;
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
