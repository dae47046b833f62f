/*
 * Runs the program under test as a child process in a controlled setting and collects its exit
 * code and output. Run prepares the command, environment and file names before the fork, because
 * the child may not allocate memory; the child then redirects its streams, applies the requested
 * restrictions and calls exec, while the parent waits, with a time limit if one is set. The
 * helpers for limits, the private /tmp, dropping root and refusing system calls change the calling
 * process for good, so they belong in the child.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace mozaikator::testing {

// Every line gets a line end, the last one included, as AppendLine of the script writer does.
std::string CrLfLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The expected text for a picture of two by two pixels: the first number runs fastest, then the
// second, and the closing lines follow.
std::string FourColorScriptLines() {
  return CrLfLines({"0 0 0.000 0.000 1.000", "1 0 1.000 1.000 1.000", "0 1 1.000 0.000 0.000",
                    "1 1 0.000 1.000 0.000", "exit", "\xCF"});
}

// Applies changes to a copy of this process's environment. "A=1" sets A, "A=" sets it to an empty
// value, and "A" without an equals sign removes it. Of several changes to one name the last one
// holds.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    // The equals sign is part of the comparison, so a change to "HOME" leaves "HOME_X" alone.
    std::erase_if(variables, [&](const std::string& v) { return v.starts_with(name + "="); });
    if (change.size() > name.size()) variables.push_back(change);
  }
  return variables;
}

// Returns the words to execute, with the program last. An emulator list such as "emu;-L;/lib"
// becomes three words ahead of it; empty list items are dropped.
std::vector<std::string> ProgramCommand(const std::string& program) {
  std::vector<std::string> words;
#ifdef MOZAIKATOR_PROGRAM_EMULATOR
  // CMake's list of the emulator and its arguments.
  const std::string emulator = MOZAIKATOR_PROGRAM_EMULATOR;
  for (std::size_t start = 0; start <= emulator.size();) {
    const std::size_t end = std::min(emulator.find(';', start), emulator.size());
    if (end > start) words.push_back(emulator.substr(start, end - start));
    // Steps past the semicolon. After the last item this is one more than the length, which ends
    // the loop.
    start = end + 1;
  }
#endif
  words.push_back(program);
  return words;
}

// The pointers refer into the strings of `words`, which must outlive the result and stay unchanged
// while it is used. The null at the end is what execve requires.
std::vector<char*> ExecVector(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Sets the soft and the hard limit alike, so a program without privileges can't raise it again.
// Values too large for a limit become "unlimited".
bool SetResourceLimit(int resource, std::uint64_t bytes) {
  const rlim_t value = bytes >= RLIM_INFINITY ? RLIM_INFINITY : static_cast<rlim_t>(bytes);
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

// A process that is not root is left as it is and counts as success. For root the order matters:
// groups and group id must go first, because after setuid the right to change them is gone.
bool BecomeNobody() {
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

namespace {

// An empty /tmp of this process's own that only the super-user may write, with `keep` (a
// directory under /tmp, or empty) in its place.  Safe between fork and exec.
bool CloseTemporaryFolder(const char* keep) {
  // The mounts are made private right after the new namespace is entered; with shared propagation
  // the tmpfs would also cover /tmp for the rest of the system.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return false;
  }
  // Held open at a fixed number, so that its path needs no memory: a bind mount's source
  // must be in the new namespace.
  constexpr int kKept = 250;
  // Opened before the tmpfs hides it. The descriptor still reaches the old directory afterwards,
  // and the bind mount at the end uses it as its source.
  const int kept = keep[0] == '\0' ? -1 : ::open(keep, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (kept >= 0 && ::dup3(kept, kKept, O_CLOEXEC) != kKept) return false;
  if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
    return false;
  if (kept < 0) return true;
  return ::mkdir(keep, 0755) == 0 &&
         ::mount("/proc/self/fd/250", keep, nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

}  // namespace

// Makes one system call fail with call.error and allows the others. The filter survives exec, so
// it applies to the program started next. Returns false where it can't be installed, and on
// processors other than x86.
bool Refuse(const RefusedCall& call) {
#if defined(__x86_64__) || defined(__i386__)
  const auto number = [](int n) { return static_cast<__u32>(n); };
  // Jump counts are relative to the next instruction, so adding or moving one shifts them. The
  // architecture is tested first because call numbers differ between the two: x86_64 goes on to
  // the third instruction, anything else skips three to the sixth. A match in either branch lands
  // on the ERRNO return.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number(call.x86_64), 4, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number(call.i386), 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number(call.i386Large), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<__u32>(call.error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  // The kernel lets a process without privileges install a filter only after it has given up
  // gaining new ones, and Run may already have dropped root by now.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
  (void)call;
  return false;
#endif
}

// The command for an empty program has exactly one word unless emulator words precede it.
bool ProgramRunsUnderEmulator() { return ProgramCommand("").size() > 1; }

RunResult Run(const std::string& program, const RunOptions& options) {
  ScratchDirectory capture;
  const std::string outPath = capture / "out";
  const std::string errPath = capture / "err";

  std::vector<std::string> words = ProgramCommand(program);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  // Built here, not in the child, since allocating between fork and exec is not async-signal-safe.
  // `words` and `variables` must not change from here on.
  const std::vector<char*> argv = ExecVector(words);
  std::vector<std::string> variables = ChildEnvironment(options.environment);
  const std::vector<char*> envp = ExecVector(variables);

  // The test's scratch directory that holds the program stays in reach when /tmp is closed.
  std::string keep;
  if (options.closedTemporaryFolder && program.starts_with("/tmp/"))
    keep = program.substr(0, program.find('/', 5));

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both capture files are open before /tmp may be hidden or root dropped, so the program can
    // still write to them through its descriptors.
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(err, STDERR_FILENO);
    if (options.closeStandardOutput) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(out, STDOUT_FILENO);
    }
    ::close(out);
    ::close(err);
    if (options.standardInput >= 0) ::dup2(options.standardInput, STDIN_FILENO);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
      ::_exit(127);
    if (options.fileSizeLimit) {
      // The limit and the ignored signal are both kept across exec. The limit covers the captured
      // output files too.
      SetResourceLimit(RLIMIT_FSIZE, *options.fileSizeLimit);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
    }
    // Mounting needs root, so this comes before BecomeNobody. The filter is installed last because
    // from then on it also acts on this process's own calls.
    if (options.closedTemporaryFolder && !CloseTemporaryFolder(keep.c_str())) ::_exit(kNoNamespace);
    if (options.unprivileged && !BecomeNobody()) ::_exit(127);
    if (options.refused && !Refuse(*options.refused)) ::_exit(kNoNamespace);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Runs in the parent, possibly before the child has reached exec. The time limit below starts
  // counting only when this returns.
  if (options.whileRunning) options.whileRunning(child);
  int status = 0;
  bool ended = false;
  if (options.wallSeconds > 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.wallSeconds);
    for (;;) {
      // With WNOHANG the result is 0 while the child still runs, so the loop polls every 2 ms
      // until the child ends or the deadline passes.
      const pid_t got = ::waitpid(child, &status, WNOHANG);
      ended = got == child;
      if (ended || (got < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(child, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Collects the child if the loop above did not, either because there is no time limit or because
  // it was just killed; a wait interrupted by a signal is repeated.
  while (!ended && ::waitpid(child, &status, 0) < 0) {
  }
  RunResult result;
  // Death by a signal is reported the way a shell does: SIGKILL, number 9, after a timeout gives
  // 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read after the child has ended and before `capture` goes out of scope.
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace mozaikator::testing
