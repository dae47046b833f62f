// Signals in the tests that end a process by one (POSIX only; header-only).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace mozaikator::testing {

// Whether a tool in this process (a sanitizer, in a build for it) handles `signal` itself: the
// program then hands the signal on to that handler, which ends the process in its own way.
inline bool HandledByATool(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 &&
         ((current.sa_flags & SA_SIGINFO) != 0 ||
          (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN));
}

// Whether this system delivers `signal` at all: a process that sends it to itself with the
// default action in place ends by it.  A user-mode emulator (qemu-user) keeps the highest
// real-time signals for itself and refuses to send them.
inline bool SystemDeliversSignal(int signal) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(signal, SIG_DFL);
    ::kill(::getpid(), signal);
    ::_exit(100);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Whether a run that ended by `ended` ended by `signal`.  Under qemu-user a signal whose
// default action dumps core makes the emulator stop the program's other threads before it ends
// itself by the same signal, and at times it crashes on the way (by SIGSEGV), having printed
// "qemu: uncaught target signal N": there that SIGSEGV is the emulator's, not the program's.
inline bool EndedBy(int ended, int signal) {
  if (ended == signal) return true;
  bool dumpsCore = false;
  for (const int s : {SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS})
    dumpsCore = dumpsCore || s == signal;
  return MOZAIKATOR_UNDER_EMULATOR != 0 && dumpsCore && ended == SIGSEGV;
}

}  // namespace mozaikator::testing
