// How the process meets interruptions and limits: an interruption by the user or the system
// removes the one unfinished file the program has named and then ends the process as the
// interruption asks; a file-size limit makes a write fail instead of ending the process.
#pragma once

#include <string>

namespace mozaikator {

// Sets up, first thing at start-up:
// - Linux: a closed pipe and a file-size limit (SIGPIPE, SIGXFSZ) make the write fail, to be
//   reported like any failed write.  Every other signal whose default action ends the process
//   (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGABRT, SIGSEGV, the real-time
//   signals and the rest) removes the named file and then ends the process by that signal, as
//   its default action does; a signal that the process was started with ignored (as by nohup,
//   or for a background job) stays ignored.  A processor-time limit (SIGXCPU) removes the named
//   file and ends the run with the report set by SetLimitReport and exit code 1.
// - Windows: Ctrl+C, Ctrl+Break and the closing of the console remove the named file and
//   then end the process as the system ends it without a handler.
void SetUpInterruptions();

// The text written to standard error when a processor-time limit ends the run (POSIX only; it
// is written from a signal handler, so it is made beforehand).  Longer texts are cut.
void SetLimitReport(const std::string& report);

// Names the file that an interruption removes from now on, replacing any named before.  Call
// it before the file is created, so that no moment passes in which the file exists unnamed.
// A path too long for any file to have is not named.
void RemoveOnInterruption(const std::string& path);

#ifndef _WIN32
// The same for the file `name` in the directory open as `directory` (a descriptor that stays
// open while the file is named): a name within a path of any length.
void RemoveOnInterruption(int directory, const std::string& name);
#endif

// From now on an interruption removes nothing.
void KeepOnInterruption();

}  // namespace mozaikator
