// Windows implementation of the standard streams, on the process's standard handles.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/write_all.h"

namespace mozaikator {

namespace {

int WriteStandardHandle(DWORD which, std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return ERROR_INVALID_HANDLE;
  return WriteAll(reinterpret_cast<std::intptr_t>(handle), bytes);
}

}  // namespace

StreamKind StandardOutputKind() {
  switch (::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE))) {
    case FILE_TYPE_CHAR:
      return StreamKind::kCharacter;
    case FILE_TYPE_DISK:
      return StreamKind::kDisk;
    case FILE_TYPE_PIPE:
      return StreamKind::kPipe;
    default:
      return StreamKind::kUnknown;
  }
}

int WriteStandardOutput(std::string_view bytes) {
  return WriteStandardHandle(STD_OUTPUT_HANDLE, bytes);
}

void WriteStandardError(std::string_view bytes) {
  (void)WriteStandardHandle(STD_ERROR_HANDLE, bytes);
}

std::string ToConsoleCodePage(std::string_view text) {
  // The console shows the OEM code page, the program's texts are in the ANSI one.  The
  // buffer call converts every byte, a zero byte included.
  std::string converted(text);
  if (!converted.empty()) {
    ::CharToOemBuffA(converted.c_str(), converted.data(), static_cast<DWORD>(converted.size()));
  }
  return converted;
}

}  // namespace mozaikator
