// Helpers of the Windows tests: a small picture, and a run of a program with a command line
// given byte for byte and its standard output and error captured (scratch directories and
// files come from the shared test support).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/scratch_directory.h"

namespace mozaikator::windows_testing {

bool Exists(const std::string& path);

struct RunResult {
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

enum class Output { File, None };

// Starts `program` with exactly `commandLine` as its command line, in `workingDirectory`,
// waits for its end and returns what it wrote.  With Output::None its standard output is no
// handle at all.  With `whileRunning`, the program runs as a process group of its own (so
// that a Ctrl+Break can be sent to it alone), and `whileRunning` is called with it once it
// has started.
RunResult Run(const std::string& program, std::string commandLine,
              const std::string& workingDirectory, Output output = Output::File,
              const std::function<void(const PROCESS_INFORMATION&)>& whileRunning = {});

}  // namespace mozaikator::windows_testing
