// Writing every byte of a buffer to an open file, shared by the standard streams and the files
// of files.h, in order or at an offset: one loop that carries on after short writes and
// interrupted calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mozaikator {

// Writes every byte to the open file `handle` (a file descriptor, or a Windows HANDLE held as
// an integer): at its position, or from `offset` on when one is given (which on POSIX systems
// leaves the position where it is, and may be done from several threads at once); returns 0
// or the system error code of the write that failed.
int WriteAll(std::intptr_t handle, std::string_view bytes,
             std::optional<std::uint64_t> offset = std::nullopt);

}  // namespace mozaikator
