#include "app/console_writer.h"

#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace mozaikator {

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

int InOutErrorCode(int systemCode) {
#ifdef _WIN32
  return systemCode;
#else
  switch (systemCode) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case EBADF: return 6;
    case EINVAL: return 87;
    case ENOSPC:
    case EDQUOT: return 101;
    case EFBIG: return 223;
    case EPIPE: return 232;
    default: return 1117;
  }
#endif
}

ConsoleWriter::ConsoleWriter(KindQuery kind, Sink sink)
    : kindQuery_(std::move(kind)), sink_(std::move(sink)) {}

void ConsoleWriter::Open() {
  const StreamKind kind = kindQuery_();
  if (kind == StreamKind::Unknown) {
    // The output stays unopened: every later write asks again and fails again.
    throw Failure(FailureClass::EInOutError, InOutErrorMessage(kUnknownKindCode));
  }
  kind_ = kind;
}

void ConsoleWriter::WriteLine(std::string_view line) {
  if (!kind_) Open();
  Put(line);
  Put("\r\n");
  if (*kind_ == StreamKind::Character) WriteBuffer();
}

void ConsoleWriter::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), kBufferSize - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), taken);
    used_ += taken;
    bytes.remove_prefix(taken);
    if (used_ == kBufferSize) WriteBuffer();
  }
}

void ConsoleWriter::WriteBuffer() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  // The bytes are gone either way: a failed write is reported once, not again at the end.
  used_ = 0;
  const int code = sink_(std::string_view(buffer_.data(), size));
  if (code != 0) throw Failure(FailureClass::EInOutError, InOutErrorMessage(InOutErrorCode(code)));
}

void ConsoleWriter::Flush() { WriteBuffer(); }

void ConsoleWriter::FlushQuietly() noexcept {
  if (used_ == 0) return;
  (void)sink_(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

ConsoleWriter& StandardConsole() {
  static ConsoleWriter console(StandardOutputKind, WriteStandardOutput);
  return console;
}

}  // namespace mozaikator
