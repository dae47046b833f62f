// The file that an interruption removes, shared by the naming calls and the system-specific
// handlers in interruptions_posix.cpp and interruptions_win.cpp.
#pragma once

namespace mozaikator::interruption {

// The path named by RemoveOnInterruption, or null.  Safe to call in a signal handler on any
// thread: it reads one lock-free atomic, and the text it points to is not rewritten before
// two more paths have been named.
const char* PathToRemove();

}  // namespace mozaikator::interruption
