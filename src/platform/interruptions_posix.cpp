// POSIX signals: the limits that become failed writes or a report, and the interruptions that
// remove the unfinished file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/interruption_slot.h"
#include "platform/interruptions.h"
#include "platform/write_all.h"

namespace mozaikator {

namespace {

// Every signal whose default action ends the process, but those that become failed writes
// (SIGPIPE, SIGXFSZ) and the processor-time limit (SIGXCPU).
std::vector<int> Interruptions() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM,
                              SIGTERM, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGLOST
  signals.push_back(SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
#endif
  return signals;
}

void RemoveNamedFile() {
  if (const interruption::NamedFile* file = interruption::FileToRemove()) {
    ::unlinkat(file->directory >= 0 ? file->directory : AT_FDCWD, file->path, 0);
  }
}

// What each signal did before it was handled here: its default action, or the handler that a
// tool in the process (a sanitizer) set up before the program began.
struct sigaction previous[NSIG];

// Only async-signal-safe calls: the file is removed, and the signal is raised again with what
// it did before, which takes effect as soon as the handler returns and the signal is no longer
// blocked.  So the process ends as if it had had no handler.
extern "C" void RemoveAndEnd(int signal) {
  RemoveNamedFile();
  ::sigaction(signal, &previous[signal], nullptr);
  ::raise(signal);
}

// The processor-time limit: the file removed, the report written, exit code 1.
extern "C" void RemoveAndReport(int) {
  RemoveNamedFile();
  unsigned long length = 0;
  const char* report = interruption::LimitReport(length);
  // The write of every byte calls nothing but write(2): it may run in a signal handler.
  (void)WriteAll(STDERR_FILENO, std::string_view(report, length));
  ::_exit(1);
}

// Handles `signal` with `handler`, unless the process was started with it ignored.
void Handle(int signal, void (*handler)(int), const sigset_t& mask) {
  struct sigaction current {};
  if (signal <= 0 || signal >= NSIG || ::sigaction(signal, nullptr, &current) != 0 ||
      ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)) {
    return;
  }
  previous[signal] = current;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void SetUpInterruptions() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  // While one handler runs, no other interrupts it.
  const std::vector<int> interruptions = Interruptions();
  sigset_t mask;
  ::sigemptyset(&mask);
  for (const int signal : interruptions) ::sigaddset(&mask, signal);
  ::sigaddset(&mask, SIGXCPU);
  for (const int signal : interruptions) Handle(signal, RemoveAndEnd, mask);
  Handle(SIGXCPU, RemoveAndReport, mask);
}

}  // namespace mozaikator
