/*
 * Runs a program in a forked child held within resource limits and collects its output, its ending
 * and its peak memory. The parent prepares the arguments, environment and pipes before the fork;
 * the child only applies the limits, signal actions and restrictions and then calls exec. The
 * parent drains both pipes until they close or the deadline passes, kills a child that is late,
 * and reaps it. The remaining functions recognise an exception report in the collected error text,
 * and make and measure sparse files.
 */
#include "bounded_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace mozaikator::testing {

namespace {

// Owns both ends of a pipe and closes whatever is still open when it goes, also when an exception
// leaves RunBounded.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes on standard
    // output and error do not inherit the flag and stay open.
    if (::pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int Read() const { return ends_[0]; }
  int Write() const { return ends_[1]; }
  void CloseRead() { Close(ends_[0]); }
  void CloseWrite() { Close(ends_[1]); }

 private:
  // Takes the end by reference to mark it -1, so the destructor does not close a number that may
  // since belong to another file.
  static void Close(int& end) {
    if (end >= 0) ::close(end);
    end = -1;
  }
  int ends_[2] = {-1, -1};
};

// Takes what is ready on `fd` into `text`; false once the writer has closed its end.
bool Drain(int fd, std::string& text) {
  // One read per call, made after poll has reported the descriptor, so that one busy stream cannot
  // hold up the other. Longer output takes further turns of the loop.
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // An interrupted read is no end of the stream. End of file (0) and other errors stop the
  // reading.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

BoundedResult RunBounded(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const Bounds& bounds,
                         const std::vector<std::string>& environment) {
  std::vector<std::string> words = ProgramCommand(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argv = ExecVector(words);
  // qemu's reservation of the guest's address space counts against a limit of its own
  // process: the guest gets a space of the bounded size instead.
  const bool emulated = ProgramRunsUnderEmulator();
  const bool limitAddressSpace = !kAddressSanitizer && !emulated;
  // Only the `environment` argument is applied here; bounds.environment has to be merged by the
  // caller, as ProgramCopy::ConvertIn does.
  std::vector<std::string> changes = environment;
  if (!kAddressSanitizer && emulated)
    changes.push_back("QEMU_RESERVED_VA=" + std::to_string(bounds.addressSpace));
  std::vector<std::string> variables = ChildEnvironment(changes);
  const std::vector<char*> envp = ExecVector(variables);

  // Everything the child needs is made before the fork: it may only make async-signal-safe
  // calls.
  sigset_t noSignals;
  ::sigemptyset(&noSignals);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;

  Pipe out;
  Pipe err;
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    ::dup2(out.Write(), STDOUT_FILENO);
    ::dup2(err.Write(), STDERR_FILENO);
    // Setup failures show up as exit codes: 126 for a limit that could not be set, 127 for the
    // directory, the change of user or exec itself.
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
    SetResourceLimit(RLIMIT_CORE, 0);
    if (limitAddressSpace && !SetResourceLimit(RLIMIT_AS, bounds.addressSpace)) ::_exit(126);
    if (bounds.fileSize) {
      if (!SetResourceLimit(RLIMIT_FSIZE, *bounds.fileSize)) ::_exit(126);
    }
    if (bounds.processorSeconds) {
      if (!SetResourceLimit(RLIMIT_CPU, static_cast<rlim_t>(*bounds.processorSeconds)))
        ::_exit(126);
    }
    // Ignored signals stay ignored across exec, so each is reset explicitly. The calls for SIGKILL
    // and SIGSTOP fail, which does no harm. The signals to ignore must come after this loop.
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    for (const int signal : bounds.ignoredSignals) ::sigaction(signal, &ignore, nullptr);
    ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    // Comes after chdir, so the working directory is entered with the test's own rights.
    if (bounds.unprivileged && !BecomeNobody()) ::_exit(127);
    if (bounds.refused && !Refuse(*bounds.refused)) ::_exit(kNoNamespace);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // While the parent held a write end, the pipes would never report end of file and each run would
  // last until the deadline.
  out.CloseWrite();
  err.CloseWrite();
  if (bounds.whileRunning) {
    // The callback may throw, as when a test misses its moment; the child is then killed and
    // reaped before the exception goes on, leaving no process behind.
    try {
      bounds.whileRunning(child);
    } catch (...) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      throw;
    }
  }

  BoundedResult result;
  // Counted from here, so time spent in whileRunning is not part of the bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bounds.wallSeconds);
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    // poll skips a negative descriptor, so a closed stream no longer wakes the loop.
    pollfd fds[2] = {{outOpen ? out.Read() : -1, POLLIN, 0},
                     {errOpen ? err.Read() : -1, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.hung = true;
      break;
    }
    // Waits at most a second at a time, which also keeps the value within int; with 60 seconds
    // left the loop simply comes round again.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
      outOpen = Drain(out.Read(), result.out);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
      errOpen = Drain(err.Read(), result.err);
  }
  // Must precede wait4, which would otherwise wait for a child that may never end. Such a run has
  // exitCode -1 and normally signal SIGKILL.
  if (result.hung) ::kill(child, SIGKILL);

  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Linux gives ru_maxrss in KiB, and wait4 gives it for this child.
  result.peakResidentKiB = static_cast<std::uint64_t>(usage.ru_maxrss);
  return result;
}

bool IsReport(const std::string& err, const std::string& className, const std::string& message) {
  const std::string head = "Exception " + className + " in module mozaikator at ";
  const std::string tail = ".\r\n" + message + "\r\n\r\n";
  // The code location is exactly 8 characters, so the length is fixed; checking it first keeps the
  // offsets below in range and rules out extra output around the report.
  if (err.size() != head.size() + 8 + tail.size()) return false;
  if (err.compare(0, head.size(), head) != 0 ||
      err.compare(head.size() + 8, tail.size(), tail) != 0)
    return false;
  for (std::size_t i = head.size(); i < head.size() + 8; ++i) {
    const char c = err[i];
    // Only upper-case hexadecimal digits count: 0040A1B2 passes, 0040a1b2 does not.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void MakeSparseFile(const std::string& path, const std::string& text, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Extending the file past the text adds zeros without writing them; a `size` below the text's
  // length would cut the text.
  const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  // Thrown only after the close, so a failure leaks no descriptor. A short write counts as a
  // failure too.
  if (!written || !sized) throw std::runtime_error("cannot make the sparse file " + path);
}

std::uint64_t AllocatedBytes(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
  // st_blocks counts units of 512 bytes whatever the file system's block size, and holes are not
  // included.
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

}  // namespace mozaikator::testing
