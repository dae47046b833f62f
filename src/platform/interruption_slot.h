// The file that an interruption removes, shared by the naming calls and the system-specific
// handlers in interruptions_posix.cpp and interruptions_win.cpp.
#pragma once

namespace mozaikator::interruption {

// The file named by RemoveOnInterruption: a path, relative to the directory `directory` when
// that is not negative (POSIX), else to the current directory.
struct NamedFile {
  int directory;
  const char* path;
};

// The file named by RemoveOnInterruption, or null.  Safe to call in a signal handler on any
// thread: it reads one lock-free atomic, and what it points to is not rewritten before two
// more files have been named.
const NamedFile* FileToRemove();

// The text of SetLimitReport and its length (0: none).  Safe in a signal handler.
const char* LimitReport(unsigned long& length);

}  // namespace mozaikator::interruption
