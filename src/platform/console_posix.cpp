// POSIX implementation of the standard streams.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace mozaikator {

StreamKind StandardOutputKind() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return StreamKind::Unknown;
  if (S_ISCHR(info.st_mode)) return ::isatty(STDOUT_FILENO) ? StreamKind::Character : StreamKind::Disk;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return StreamKind::Pipe;
  return StreamKind::Disk;
}

namespace {

int WriteAll(int fd, std::string_view bytes) {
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

}  // namespace

int WriteStandardOutput(std::string_view bytes) { return WriteAll(STDOUT_FILENO, bytes); }

void WriteStandardError(std::string_view bytes) { (void)WriteAll(STDERR_FILENO, bytes); }

std::string ToConsoleCodePage(std::string_view text) { return std::string(text); }

std::optional<std::string> RawCommandLine() { return std::nullopt; }

}  // namespace mozaikator
