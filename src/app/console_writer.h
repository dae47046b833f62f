// The console writer: lines of text to standard output through a 128-byte buffer, byte for
// byte, each line ended by CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace mozaikator {

class ConsoleWriter {
 public:
  static constexpr std::size_t kBufferSize = 128;
  // The code of an output whose kind the system cannot tell.
  static constexpr int kUnknownKindCode = 105;

  using KindQuery = std::function<StreamKind()>;
  // Writes every byte; returns 0 or the system error code.
  using Sink = std::function<int(std::string_view)>;

  ConsoleWriter(KindQuery kind, Sink sink);
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // Writes the line followed by CR LF.  Fails with EInOutError when the output cannot be
  // opened or a write fails.
  void WriteLine(std::string_view line);
  // Writes out what the buffer holds; EInOutError on failure.  The program flushes quietly
  // (FlushQuietly); this is the seam through which the tests see a failed write reported.
  void Flush();
  // Writes out what the buffer holds; a failure is dropped together with the bytes.
  void FlushQuietly() noexcept;

 private:
  void Open();
  void Put(std::string_view bytes);
  void WriteBuffer();

  KindQuery kindQuery_;
  Sink sink_;
  std::optional<StreamKind> kind_;  // set once the output is open
  std::array<char, kBufferSize> buffer_{};
  std::size_t used_ = 0;
};

// The console writer on the process's standard output.
ConsoleWriter& StandardConsole();

}  // namespace mozaikator
