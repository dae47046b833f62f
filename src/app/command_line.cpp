/*
 * Finds the picture path for a run. PictureArgument prefers the single string from RawCommandLine
 * and has FirstArgument split it; only without that string does it use argv. FirstArgument calls
 * ExtractArgument twice on one shared position, so the second call resumes where the first
 * stopped.
 */
#include "app/command_line.h"

#include "platform/ansi.h"
#include "platform/environment.h"

namespace mozaikator {

namespace {

bool IsSeparator(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x01 && value <= 0x20;
}

}  // namespace

std::string ExtractArgument(std::string_view commandLine, std::size_t& position,
                            LeadBytePredicate isLeadByte) {
  const std::size_t end = commandLine.find('\0');
  if (end != std::string_view::npos) commandLine = commandLine.substr(0, end);

  std::size_t i = position;
  for (;;) {
    if (i < commandLine.size() && IsSeparator(commandLine[i])) {
      ++i;
    } else if (i + 1 < commandLine.size() && commandLine[i] == '"' && commandLine[i + 1] == '"') {
      // Both quotes are passed over together, so "" x yields x rather than an empty argument.
      i += 2;
    } else {
      break;
    }
  }

  std::string argument;
  bool quoted = false;
  while (i < commandLine.size()) {
    const char byte = commandLine[i];
    if (byte == '"') {
      // A quote only switches the state: a" b"c d gives a bc, and an unclosed quote runs to the
      // end of the string.
      quoted = !quoted;
      ++i;
      continue;
    }
    if (!quoted && IsSeparator(byte)) break;
    argument += byte;
    ++i;
    // The second byte of a double-byte character is never a blank or a quote.
    if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(byte)) &&
        i < commandLine.size()) {
      argument += commandLine[i];
      ++i;
    }
  }
  // This is the separator or the end of the string, where a further call returns an empty
  // argument.
  position = i;
  return argument;
}

std::string FirstArgument(std::string_view commandLine, LeadBytePredicate isLeadByte) {
  std::size_t position = 0;
  (void)ExtractArgument(commandLine, position, isLeadByte);
  return ExtractArgument(commandLine, position, isLeadByte);
}

std::string PictureArgument(int argc, const char* const* argv) {
  if (const std::optional<std::string> whole = RawCommandLine()) {
    return FirstArgument(*whole, kAnsiLeadByte);
  }
  if (argc < 2 || argv[1] == nullptr) return {};
  return argv[1];
}

}  // namespace mozaikator
