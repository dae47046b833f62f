/*
 * Checks whether paths exist and runs a child process to its end, handing back its exit code and
 * captured output. A run sends the child's output to files in a scratch directory instead of
 * pipes, so the child can't block on a full pipe while the parent waits. The files are read back
 * only after the child has exited.
 */
#include "windows_support.h"

#include <cstdio>
#include <stdexcept>

namespace mozaikator::windows_testing {

bool Exists(const std::string& path) {
  // True for a directory as well as a file; a failed attribute query of whatever cause counts as
  // absent.
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

RunResult Run(const std::string& program, std::string commandLine,
              const std::string& workingDirectory, Output output,
              const std::function<void(const PROCESS_INFORMATION&)>& whileRunning) {
  testing::ScratchDirectory capture;
  // TRUE makes both capture handles inheritable, which the child needs to use them as its standard
  // handles.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::string outPath = capture / "out";
  const std::string errPath = capture / "err";
  const HANDLE out = ::CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE err = ::CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
    throw std::runtime_error("capture");

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output == Output::File ? out : nullptr;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a non-const pointer, so the by-value parameter supplies a buffer of its
  // own.
  commandLine.push_back('\0');
  const DWORD flags = whileRunning ? CREATE_NEW_PROCESS_GROUP : 0;
  const BOOL started =
      ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       workingDirectory.c_str(), &startup, &process);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) {
    throw std::runtime_error("cannot start " + program + " as " + commandLine.c_str() + ": error " +
                             std::to_string(::GetLastError()));
  }
  if (whileRunning) {
    // If the callback throws, the child is killed and waited for before the rethrow, so it doesn't
    // outlive this call.
    try {
      whileRunning(process);
    } catch (...) {
      ::TerminateProcess(process.hProcess, 1);
      ::WaitForSingleObject(process.hProcess, INFINITE);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      throw;
    }
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  RunResult result;
  ::GetExitCodeProcess(process.hProcess, &result.exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.out = testing::ReadFile(outPath);
  result.err = testing::ReadFile(errPath);
  return result;
}

}  // namespace mozaikator::windows_testing
