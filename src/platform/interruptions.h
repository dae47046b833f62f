// How the process meets interruptions and limits: an interruption by the user or the system
// removes the one unfinished file the program has named and then ends the process as the
// interruption asks; a file-size limit makes a write fail instead of ending the process.
#pragma once

#include <string>

namespace mozaikator {

// Sets up, first thing at start-up:
// - Linux: a closed pipe and a file-size limit (SIGPIPE, SIGXFSZ) make the write fail, to be
//   reported like any failed write.  SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the named
//   file and then end the process by that signal, as its default action does; a signal that
//   the process was started with ignored (as by nohup, or for a background job) stays ignored.
// - Windows: Ctrl+C, Ctrl+Break and the closing of the console remove the named file and
//   then end the process as the system ends it without a handler.
void SetUpInterruptions();

// Names the file that an interruption removes from now on, replacing any named before.  Call
// it before the file is created, so that no moment passes in which the file exists unnamed.
// A path too long for any file to have is not named.
void RemoveOnInterruption(const std::string& path);

// From now on an interruption removes nothing.
void KeepOnInterruption();

}  // namespace mozaikator
