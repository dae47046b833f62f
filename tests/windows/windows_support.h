// Helpers of the Windows tests: a scratch directory, files, and a run of a program with a
// command line given byte for byte and its standard output and error captured.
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

namespace mozaikator::windows_testing {

// A fresh directory under the user's temporary directory, removed with everything in it at
// the end of the test.  Its path is a full Windows path with a drive letter and "\".
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory's path, ending in "\".
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }
  // Number of entries in the directory (or in its subdirectory `name`).
  std::size_t EntryCount(const std::string& name = "") const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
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
