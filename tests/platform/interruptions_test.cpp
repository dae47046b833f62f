#include "platform/interruptions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/scratch_directory.h"
#include "support/signals.h"

namespace mozaikator {
namespace {

// A child process that sets the interruptions up, names `name` in `directory` (by the
// directory's descriptor, or by the whole path) for removal and receives `signal`; returns its
// wait status.
int StatusAfterSignal(const std::string& directory, const std::string& name, bool byDescriptor,
                      int signal) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    SetUpInterruptions();
    if (byDescriptor) {
      RemoveOnInterruption(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), name);
    } else {
      RemoveOnInterruption(directory + "/" + name);
    }
    ::kill(::getpid(), signal);
    ::_exit(100);  // not reached: the signal ends the process
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return status;
}

// Every signal whose default action ends the process removes the file named for removal (the
// one written beside the script where the file system has no unnamed files), then ends the
// process by that signal; a processor-time limit ends it with exit code 1.
TEST(Interruptions, EverySignalThatEndsTheProcessRemovesTheNamedFile) {
  testing::ScratchDirectory dir;
  const std::string directory = dir.Path().string();
  const struct {
    const char* name;
    int signal;
  } cases[] = {
      {"SIGHUP", SIGHUP},     {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},
      {"SIGILL", SIGILL},     {"SIGTRAP", SIGTRAP},     {"SIGABRT", SIGABRT},
      {"SIGBUS", SIGBUS},     {"SIGFPE", SIGFPE},       {"SIGUSR1", SIGUSR1},
      {"SIGSEGV", SIGSEGV},   {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},
      {"SIGTERM", SIGTERM},   {"SIGSTKFLT", SIGSTKFLT}, {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF},   {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},
      {"SIGSYS", SIGSYS},     {"SIGRTMIN", SIGRTMIN},   {"SIGRTMIN+5", SIGRTMIN + 5},
      {"SIGRTMAX", SIGRTMAX}, {"SIGXCPU", SIGXCPU},
  };
  for (const auto& c : cases) {
    // A signal that the system (an emulator) does not deliver cannot end a run either.
    if (!testing::SystemDeliversSignal(c.signal)) continue;
    for (const bool byDescriptor : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (byDescriptor ? ", by descriptor" : ", by path"));
      testing::WriteFile(dir / ".mzkABCDEF", "unfinished");
      const int status = StatusAfterSignal(directory, ".mzkABCDEF", byDescriptor, c.signal);
      if (c.signal == SIGXCPU) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      } else if (testing::HandledByATool(c.signal)) {
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 100) << status;
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
      }
      EXPECT_FALSE(std::filesystem::exists(dir / ".mzkABCDEF"));
    }
  }
}

}  // namespace
}  // namespace mozaikator
