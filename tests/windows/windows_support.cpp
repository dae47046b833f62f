#include "windows_support.h"

#include <cstdio>
#include <stdexcept>

namespace mozaikator::windows_testing {

namespace {

void RemoveTree(const std::string& directory) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((directory + "*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = directory + name;
      ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + "\\");
      } else {
        ::DeleteFileA(path.c_str());
      }
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryA(directory.c_str());
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  char temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof temp, temp);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary directory");
  static unsigned counter = 0;
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, "moz-win-%lu-%u\\", ::GetCurrentProcessId(), ++counter);
    path_ = std::string(temp) + name;
    if (::CreateDirectoryA(path_.c_str(), nullptr)) return;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create " + path_);
  }
}

ScratchDirectory::~ScratchDirectory() { RemoveTree(path_); }

std::size_t ScratchDirectory::EntryCount(const std::string& name) const {
  const std::string directory = name.empty() ? path_ : path_ + name + "\\";
  std::size_t count = 0;
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((directory + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::string entryName = entry.cFileName;
    if (entryName != "." && entryName != "..") ++count;
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  return count;
}

void WriteFile(const std::string& path, const std::string& content) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool complete = file != INVALID_HANDLE_VALUE &&
                        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                        written == content.size();
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!complete) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(no file " + path + ")";
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  ::CloseHandle(file);
  return content;
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

RunResult Run(const std::string& program, std::string commandLine,
              const std::string& workingDirectory, Output output,
              const std::function<void(const PROCESS_INFORMATION&)>& whileRunning) {
  ScratchDirectory capture;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::string outPath = capture / "out";
  const std::string errPath = capture / "err";
  const HANDLE out = ::CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE err = ::CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) throw std::runtime_error("capture");

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output == Output::File ? out : nullptr;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  commandLine.push_back('\0');
  const DWORD flags = whileRunning ? CREATE_NEW_PROCESS_GROUP : 0;
  const BOOL started = ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, workingDirectory.c_str(), &startup, &process);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) {
    throw std::runtime_error("cannot start " + program + " as " + commandLine.c_str() + ": error " +
                             std::to_string(::GetLastError()));
  }
  if (whileRunning) {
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
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace mozaikator::windows_testing
