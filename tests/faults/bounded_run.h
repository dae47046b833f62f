// The built program run as a user runs it, but in a child process held within limits: an
// address-space limit (so that a request for too much memory fails instead of being
// granted), a file-size limit (so that a write fails part-way), a processor-time limit (so
// that work without bound ends the run), and a wall-clock bound after which the child is
// killed and the run counts as hung.  The child starts with every signal at its default
// action and unblocked, as from an interactive shell, unless asked to start with some ignored.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace mozaikator::testing {

// Whether this build runs under AddressSanitizer, which reserves terabytes of address space
// for itself and turns a failed allocation into a report of its own: an address-space limit
// cannot be set then, and a request for too much memory is not answered with std::bad_alloc.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct Bounds {
  // Address space of the child; ignored under AddressSanitizer.  Under the emulator, which
  // reserves its 32-bit guest's whole address space up front, it is the size of that space.
  std::uint64_t addressSpace = std::uint64_t{1} << 30;
  // Bytes any file the child writes may grow to: a write beyond raises SIGXFSZ, whose default
  // action ends the process.  Also a run that should have been refused cannot fill the disk.
  std::optional<std::uint64_t> fileSize = std::uint64_t{1} << 29;
  // Seconds of processor time (all threads together), after which SIGXCPU ends the child.
  std::optional<int> processorSeconds;
  // Signals the child starts with ignored, as a shell starts a background job or nohup does.
  std::vector<int> ignoredSignals;
  // Called with the child's process id once it has started, before its output is read (it
  // writes too little to fill a pipe); may wait for it to reach some point and signal it.
  std::function<void(pid_t)> whileRunning;
  // The child is killed when it has not ended by then.
  int wallSeconds = 60;
  // Run by the user "nobody" when the test runs as the super-user (see RunOptions).
  bool unprivileged = false;
  // A system call that the system refuses to the child (see RunOptions).
  std::optional<RefusedCall> refused;
  // Changes to the environment, after the runner's own (see ChildEnvironment).
  std::vector<std::string> environment;
};

struct BoundedResult {
  int exitCode = -1;  // -1 when the child did not exit on its own
  int signal = 0;     // the signal that ended it, if one did
  bool hung = false;  // killed at the wall-clock bound
  std::string out;
  std::string err;
  std::uint64_t peakResidentKiB = 0;
};

// Runs `program` with `arguments` in `workingDirectory`, with `environment` applied to the
// test's own (see ChildEnvironment); standard output and error are read through pipes, so that
// the file-size limit does not reach them.
BoundedResult RunBounded(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const Bounds& bounds,
                         const std::vector<std::string>& environment = {});

// The exception report for a failure of `className` with `message` (its full stop included),
// at any code location.
bool IsReport(const std::string& err, const std::string& className, const std::string& message);

// A file of `size` bytes that holds `text` at its start and zeros after it, made without
// writing the zeros: the file system stores the rest as a hole.
void MakeSparseFile(const std::string& path, const std::string& text, std::uint64_t size);
// Bytes the file really occupies on its file system.
std::uint64_t AllocatedBytes(const std::string& path);

}  // namespace mozaikator::testing
