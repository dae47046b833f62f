// The built program run as a user runs it, but in a child process held within limits: an
// address-space limit (so that a request for too much memory fails instead of being
// granted), a file-size limit (so that a write fails part-way), and a wall-clock bound after
// which the child is killed and the run counts as hung.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // Bytes any file the child writes may grow to; a write beyond fails (SIGXFSZ is ignored).
  // Also a run that should have been refused cannot fill the disk.
  std::optional<std::uint64_t> fileSize = std::uint64_t{1} << 29;
  // The child is killed when it has not ended by then.
  int wallSeconds = 60;
};

struct BoundedResult {
  int exitCode = -1;      // -1 when the child did not exit on its own
  int signal = 0;         // the signal that ended it, if one did
  bool hung = false;      // killed at the wall-clock bound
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
