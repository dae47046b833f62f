// The parts of the file-system services that are the same on every system: failure messages
// and whole-file reads, built on the system-specific pieces in files_posix.cpp (and the other
// *_posix.cpp files of the replacement file) and files_win.cpp.
#include <algorithm>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/files_testing.h"

namespace mozaikator {

std::string TrimmedSystemErrorText(int code) {
  std::string text = SystemErrorText(code);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

void ThrowOpenFailure(const std::string& path, int code) {
  throw Failure::CannotOpen(FullPath(path), TrimmedSystemErrorText(code));
}

void ThrowCreateFailure(const std::string& path, int code) {
  switch (code) {
    case kFileInUse:
      throw Failure::CannotCreate(FullPath(path), InPlaceFailureText(InPlaceFailure::kInUse));
    case kFileReplaced:
      throw Failure::CannotCreate(FullPath(path), InPlaceFailureText(InPlaceFailure::kReplaced));
    default:
      throw Failure::CannotCreate(FullPath(path), TrimmedSystemErrorText(code));
  }
}

std::size_t InputFile::ReadFully(char* buffer, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    const std::size_t got = Read(buffer + total, size - total);
    if (got == 0) break;
    total += got;
  }
  return total;
}

std::string ReadWholeFile(const std::string& path, std::size_t maxBytes) {
  InputFile file(path);
  if (file.Size() > maxBytes) throw Failure::OutOfMemory();

  std::string content;
  // A regular file is read in one go; a device or pipe (size 0) in steps, up to the limit.
  const std::size_t chunk = file.Size() > 0 ? static_cast<std::size_t>(file.Size()) : 65536;
  for (;;) {
    if (content.size() == maxBytes) {
      char probe;
      if (file.Read(&probe, 1) > 0) throw Failure::OutOfMemory();
      break;
    }
    const std::size_t want = std::min(chunk, maxBytes - content.size());
    const std::size_t old = content.size();
    content.resize(old + want);
    const std::size_t got = file.Read(content.data() + old, want);
    content.resize(old + got);
    if (got == 0) break;
  }
  return content;
}

}  // namespace mozaikator
