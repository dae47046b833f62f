/*
 * Loops over write or pwrite, dropping from the view what each call took, until nothing is left.
 */
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/write_all.h"

namespace mozaikator {

int WriteAll(std::intptr_t handle, std::string_view bytes, std::optional<std::uint64_t> offset) {
  const int fd = static_cast<int>(handle);
  while (!bytes.empty()) {
    // Checked on every round, because the offset grows and must still fit the cast to off_t.
    if (offset && *offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      return EFBIG;
    const ssize_t written =
        offset ? ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(*offset))
               : ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A call that takes nothing would otherwise be repeated forever.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    if (offset) *offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

}  // namespace mozaikator
