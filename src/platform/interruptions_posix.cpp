// POSIX signals: the limits that become failed writes and the interruptions that remove the
// unfinished file.
#include <signal.h>
#include <unistd.h>

#include "platform/interruption_slot.h"
#include "platform/interruptions.h"

namespace mozaikator {

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls: the file is removed, and the signal is raised again with its
// default action, which takes effect as soon as the handler returns and the signal is no
// longer blocked.  So the process ends as if it had had no handler.
extern "C" void RemoveAndEnd(int signal) {
  if (const char* path = interruption::PathToRemove()) ::unlink(path);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

void SetUpInterruptions() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  struct sigaction handle {};
  handle.sa_handler = RemoveAndEnd;
  ::sigemptyset(&handle.sa_mask);
  for (const int signal : kInterruptions) ::sigaddset(&handle.sa_mask, signal);
  for (const int signal : kInterruptions) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &handle, nullptr);
  }
}

}  // namespace mozaikator
