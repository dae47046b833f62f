// Windows implementation of the file-system services, on the ANSI ("A") calls of the kernel:
// paths are bytes of the system's ANSI code page and are handed over unconverted.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/write_all.h"
#include "platform/interruptions.h"

namespace mozaikator {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// The longest piece that one ReadFile or WriteFile call is asked to move.
constexpr std::size_t kMaxTransfer = 1u << 30;

}  // namespace

bool FileExists(const std::string& path) {
  // "*" and "?" cannot stand in a file name; the directory search would take them as
  // wildcards and answer yes for whatever file they happen to match.
  if (path.empty() || path.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// The volume and the index that identify the file at `path` on its volume.
bool IdentifyFile(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Opened for no access at all, which neither needs read permission nor meets other
  // programs' sharing modes.
  const HANDLE file =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  return known;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool SameFile(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return !first.empty() && !second.empty() && IdentifyFile(first, a) && IdentifyFile(second, b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

std::string FullPath(const std::string& path) {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the length asked for includes the terminating zero
  }
}

std::string SystemErrorText(int code) {
  char buffer[256];
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, length);
}

int LastSystemError() { return static_cast<int>(::GetLastError()); }

std::string ExecutablePath() {
  char buffer[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return std::string(buffer, std::min<DWORD>(length, sizeof buffer));
}

InputFile::InputFile(const std::string& path) {
  // Other programs may read the file meanwhile, none may write it; a file that another
  // program holds open for writing cannot be opened.
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowOpenFailure(path, LastSystemError());
  handle_ = FromHandle(file);
  LARGE_INTEGER size;
  stream_ = ::GetFileType(file) != FILE_TYPE_DISK;
  if (!stream_ && ::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    size_ = static_cast<std::uint64_t>(size.QuadPart);
  }
}

// A pipe's client end is opened only once its server has made it: there is no writer to wait
// for.
void InputFile::AwaitWriter(int /*mostMilliseconds*/) const {}

InputFile::~InputFile() { ::CloseHandle(AsHandle(handle_)); }

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min(size, kMaxTransfer));
  if (!::ReadFile(AsHandle(handle_), buffer, want, &got, nullptr)) {
    // The writing end of a pipe went away: that is the end of the data, not a fault.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    throw Failure::StreamRead();
  }
  return got;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  // A read at an offset moves the file pointer of a handle opened for plain reads: it is put
  // back where it was.
  const HANDLE file = AsHandle(handle_);
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    throw Failure::StreamRead();
  }
  std::size_t total = 0;
  bool failed = false;
  while (total < size) {
    OVERLAPPED at{};
    const std::uint64_t from = offset + total;
    at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(size - total, kMaxTransfer));
    if (!::ReadFile(file, buffer + total, want, &got, &at)) {
      failed = ::GetLastError() != ERROR_HANDLE_EOF;
      break;
    }
    if (got == 0) break;
    total += got;
  }
  if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || failed) {
    throw Failure::StreamRead();
  }
  return total;
}

// The new content goes to a file of its own in the target's directory, and only the complete
// file is moved over the target: a failed or interrupted run leaves the old script intact.

namespace {

// The part of `path` up to and including its last "\", "/" or ":".
std::string DirectoryOf(const std::string& path) {
  std::size_t end = 0;
  for (const char* p = path.c_str(); *p != '\0'; p = ::CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') end = static_cast<std::size_t>(p - path.c_str()) + 1;
  }
  return path.substr(0, end);
}

// Zero when a file at `path` could be created anew (with CREATE_ALWAYS and the normal
// attributes), otherwise the error that the creation would meet.
int TargetRefusal(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
  }
  // A directory, a read-only file, and a hidden or system file (which CREATE_ALWAYS with
  // the normal attributes refuses) are not replaced: the system would have refused them.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                    FILE_ATTRIBUTE_SYSTEM)) {
    return ERROR_ACCESS_DENIED;
  }
  // An open for writing without sharing meets what the creation would meet: missing rights,
  // another program holding the file open.
  const HANDLE probe = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  ::CloseHandle(probe);
  return 0;
}

}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::IsOpen() const { return handle_ != FromHandle(INVALID_HANDLE_VALUE); }

int ReplacementFile::Open(const std::string& targetPath) {
  Discard();
  if (targetPath.empty()) return ERROR_PATH_NOT_FOUND;
  if (const int refusal = TargetRefusal(targetPath); refusal != 0) return refusal;

  // The new file's name is four characters long, no longer than the shortest script name
  // (".sqs"): its path stays within every length limit that the script path meets.
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr DWORD kNames = 36 * 36 * 36;
  const std::string directory = DirectoryOf(targetPath);
  const DWORD first = ::GetCurrentProcessId() * 2654435761u + ::GetTickCount();
  for (DWORD attempt = 0;; ++attempt) {
    const DWORD number = (first + attempt) % kNames;
    const char name[] = {'~', kDigits[number / (36 * 36)], kDigits[number / 36 % 36],
                         kDigits[number % 36], '\0'};
    const std::string candidate = directory + name;
    // Named for removal on interruption before it can exist; others may not open it, but
    // its name may be removed while it is open, so that an interruption can remove it.
    RemoveOnInterruption(candidate);
    const HANDLE file =
        ::CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      targetPath_ = targetPath;
      temporaryPath_ = candidate;
      handle_ = FromHandle(file);
      return 0;
    }
    const DWORD error = ::GetLastError();
    KeepOnInterruption();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt + 1 == kNames) {
      return static_cast<int>(error);
    }
  }
}

int ReplacementFile::Write(const char* data, std::size_t size) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return WriteAll(handle_, std::string_view(data, size));
}

bool ReplacementFile::CanWriteAt() const { return IsOpen(); }

int ReplacementFile::Position(std::uint64_t& offset) const {
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(AsHandle(handle_), LARGE_INTEGER{}, &position, FILE_CURRENT))
    return LastSystemError();
  offset = static_cast<std::uint64_t>(position.QuadPart);
  return 0;
}

int ReplacementFile::MoveTo(std::uint64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(AsHandle(handle_), position, nullptr, FILE_BEGIN))
    return LastSystemError();
  return 0;
}

// The offset goes with each write (which on a handle without overlapped I/O also moves the
// file pointer: a writer of out-of-order bytes sets it with MoveTo once they are written).
int ReplacementFile::WriteAt(std::uint64_t offset, const char* data, std::size_t size) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return WriteAll(handle_, std::string_view(data, size), offset);
}

int ReplacementFile::Commit(bool& writeFailed) {
  writeFailed = false;
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  const HANDLE file = AsHandle(handle_);
  handle_ = FromHandle(INVALID_HANDLE_VALUE);
  int error = 0;
  if (!::CloseHandle(file)) error = LastSystemError();
  // The target may have become unwritable since Open; the move must not override that.
  if (error == 0) error = TargetRefusal(targetPath_);
  if (error == 0 && !::MoveFileExA(temporaryPath_.c_str(), targetPath_.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastSystemError();
  }
  if (error != 0) ::DeleteFileA(temporaryPath_.c_str());
  KeepOnInterruption();
  temporaryPath_.clear();
  return error;
}

void ReplacementFile::Discard() {
  if (IsOpen()) {
    ::CloseHandle(AsHandle(handle_));
    handle_ = FromHandle(INVALID_HANDLE_VALUE);
  }
  if (!temporaryPath_.empty()) {
    ::DeleteFileA(temporaryPath_.c_str());
    KeepOnInterruption();
    temporaryPath_.clear();
  }
}

int WriteAll(std::intptr_t handle, std::string_view bytes, std::optional<std::uint64_t> offset) {
  while (!bytes.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset.value_or(0));
    at.OffsetHigh = static_cast<DWORD>(offset.value_or(0) >> 32);
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
    if (!::WriteFile(AsHandle(handle), bytes.data(), piece, &written, offset ? &at : nullptr)) {
      return static_cast<int>(::GetLastError());
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
    if (offset) *offset += written;
  }
  return 0;
}

}  // namespace mozaikator
