// The process's standard streams, as raw byte channels: no buffering, no conversion.
#pragma once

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

}  // namespace mozaikator
