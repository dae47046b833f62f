// The process's standard streams, as raw byte channels: no buffering, no conversion.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mozaikator {

enum class StreamKind { kCharacter, kDisk, kPipe, kUnknown };

// What standard output is connected to: an interactive console, a file, a pipe, or a kind
// the system cannot tell.
StreamKind StandardOutputKind();

// Writes every byte to standard output; returns 0 or the system error code.
int WriteStandardOutput(std::string_view bytes);

// Writes every byte to standard error, ignoring failures (the report is the last word).
void WriteStandardError(std::string_view bytes);

// The text converted to the console's own code page where the system has a separate one.
std::string ToConsoleCodePage(std::string_view text);

// The input/output failure code for a system error code of a failed write.  On Windows the
// system code is the code; elsewhere the POSIX codes are mapped to the codes the same failure
// has on Windows, so that a user sees the same report on both:
//   ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS 5, EBADF 6, EINVAL 87,
//   ENOSPC/EDQUOT 101 ("Disk full"), EFBIG 223, EPIPE 232, any other 1117 (device error).
int InOutErrorCode(int systemCode);

// The whole command line as one string where the system hands it over so (Windows);
// nothing where the arguments arrive already split.
std::optional<std::string> RawCommandLine();

}  // namespace mozaikator
