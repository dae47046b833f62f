// Windows console control events: Ctrl+C, Ctrl+Break and the closing of the console remove
// the unfinished file.  The system runs the handler on a thread of its own while the others
// go on; the file may be open then, and is created to allow exactly this removal: the name
// goes at once, the file itself when the process ends and its handle is closed.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/interruption_slot.h"
#include "platform/interruptions.h"

namespace mozaikator {

namespace {

BOOL WINAPI RemoveOnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (const interruption::NamedFile* file = interruption::FileToRemove())
        ::DeleteFileA(file->path);
      break;
    default:
      break;
  }
  // Not handled: the system's own handling ends the process, as without this handler.
  return FALSE;
}

}  // namespace

void SetUpInterruptions() { ::SetConsoleCtrlHandler(RemoveOnControlEvent, TRUE); }

}  // namespace mozaikator
