// Helpers of the driver's tests: a run of the built program with its output captured (scratch
// directories and files come from support/scratch_directory.h, BMP pictures from
// support/bmp_writer.h).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace mozaikator::testing {

// Each text followed by CR LF.
std::string CrLfLines(std::initializer_list<std::string> lines);

// The script of the 2 x 2 four-colour picture with the default template.
std::string FourColorScriptLines();

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// User and group id of "nobody", whom an unprivileged run becomes.
inline constexpr unsigned kNobody = 65534;

// A system call that a run's every call of is answered with `error`, by its numbers on x86-64
// and on i386 (its large-file twin there too, where it has one).
struct RefusedCall {
  int x86_64;
  int i386;
  int i386Large;
  int error;
};
// flock as a file system without locks answers it, ftruncate as a failing disk does.
inline constexpr RefusedCall kLocksRefused{73, 143, 143, ENOLCK};
inline constexpr RefusedCall kTruncationsFail{77, 93, 194, EIO};

// Installs the filter that refuses `call` in this process and what it runs; false where it
// cannot (not an x86 system, no seccomp).  Safe between fork and exec.
bool Refuse(const RefusedCall& call);

struct RunOptions {
  std::vector<std::string> arguments;          // after the program's name
  std::string workingDirectory;                // empty: the test's own
  std::optional<std::uint64_t> fileSizeLimit;  // bytes any file of the run may grow to
  bool closeStandardOutput = false;
  std::vector<std::string> environment;  // changes to the test's own, see ChildEnvironment
  // Run by the user "nobody" when the test runs as the super-user (whom no permission stops);
  // the program and its files must then be within that user's reach.
  bool unprivileged = false;
  int standardInput = -1;  // a descriptor the run gets as its standard input; -1: the test's own
  // Seconds after which a run that has not ended is killed (its exit code then 128 + SIGKILL);
  // 0: no bound.
  int wallSeconds = 0;
  // Called with the child's process id once it has started, before the run is waited for.
  std::function<void(pid_t)> whileRunning;
  // The run sees an empty /tmp that only the super-user may write (a mount namespace of its
  // own; the test's scratch directories stay where they are).  A child that cannot have one
  // exits with kNoNamespace.
  bool closedTemporaryFolder = false;
  // A system call that the system refuses to the run.  A child that cannot have that exits
  // with kNoNamespace.
  std::optional<RefusedCall> refused;
};
inline constexpr int kNoNamespace = 125;

// Runs `program` with its standard output and error captured to files.
RunResult Run(const std::string& program, const RunOptions& options);

// The test's environment with `changes` applied in order: "NAME=value" sets NAME, a bare
// "NAME" removes it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes);

// The words that start the built program at `program`: the program itself, or, in a build
// whose programs run under an emulator, the emulator followed by the program.
std::vector<std::string> ProgramCommand(const std::string& program);

// Pointers to the words, followed by a null pointer: an argument or environment vector for
// exec.  Valid as long as `words` is unchanged.
std::vector<char*> ExecVector(std::vector<std::string>& words);

// Drops the super-user's rights to those of "nobody", as RunOptions::unprivileged does; true
// when the process was no super-user.  Safe between fork and exec.
bool BecomeNobody();

// Sets the soft and hard limit `resource` (RLIMIT_...) of this process to `bytes`; no limit
// where the system's limit type cannot hold that many (a 32-bit system without large-file
// limits).  False when the system refuses.  Safe between fork and exec.
bool SetResourceLimit(int resource, std::uint64_t bytes);

// Whether the built program runs under an emulator (a 32-bit build on a 64-bit kernel).
bool ProgramRunsUnderEmulator();

}  // namespace mozaikator::testing
