// POSIX implementation of the standard streams.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/write_all.h"

namespace mozaikator {

StreamKind StandardOutputKind() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return StreamKind::kUnknown;
  // A character device that is no terminal, such as /dev/null, counts as a disk file, so
  // kCharacter is the answer only where isatty confirms a terminal.
  if (S_ISCHR(info.st_mode))
    return ::isatty(STDOUT_FILENO) ? StreamKind::kCharacter : StreamKind::kDisk;
  // A socket counts as a pipe; a regular file falls through to kDisk below.
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return StreamKind::kPipe;
  return StreamKind::kDisk;
}

int WriteStandardOutput(std::string_view bytes) { return WriteAll(STDOUT_FILENO, bytes); }

void WriteStandardError(std::string_view bytes) { (void)WriteAll(STDERR_FILENO, bytes); }

std::string ToConsoleCodePage(std::string_view text) { return std::string(text); }

}  // namespace mozaikator
