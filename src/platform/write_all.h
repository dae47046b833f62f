// Writing every byte of a buffer to an open file, shared by the standard streams and the files
// of files.h: one loop that carries on after short writes and interrupted calls.
#pragma once

#include <cstdint>
#include <string_view>

namespace mozaikator {

// Writes every byte to the open file `handle` (a file descriptor, or a Windows HANDLE held as
// an integer); returns 0 or the system error code of the write that failed.
int WriteAll(std::intptr_t handle, std::string_view bytes);

}  // namespace mozaikator
