#include "app/console_writer.h"

#include <cstring>

#include "platform/failure.h"
#include "platform/io_error.h"

namespace mozaikator {

ConsoleWriter::ConsoleWriter(KindQuery kind, Sink sink)
    : kindQuery_(std::move(kind)), sink_(std::move(sink)) {}

void ConsoleWriter::Open() {
  const StreamKind kind = kindQuery_();
  if (kind == StreamKind::kUnknown) {
    // The output stays unopened: every later write asks again and fails again.
    throw Failure::InOut(kUnknownKindCode);
  }
  kind_ = kind;
}

void ConsoleWriter::WriteLine(std::string_view line) {
  if (!kind_) Open();
  Put(line);
  Put("\r\n");
  if (*kind_ == StreamKind::kCharacter) WriteBuffer();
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
  if (code != 0) throw Failure::InOut(InOutErrorCode(code));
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
