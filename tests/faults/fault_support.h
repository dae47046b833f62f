// A copy of the program with its own settings file, a working directory for the pictures, and
// the reports the fault tests need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bounded_run.h"
#include "test_support.h"

namespace mozaikator::testing {

// The driver's exit code after a failure it foresees and reports on standard output.
inline constexpr int kForeseenExitCode = 1;

class ProgramCopy {
 public:
  ProgramCopy();

  std::string Work(const std::string& name) const { return work_ + name; }
  const std::string& WorkDirectory() const { return work_; }
  void Settings(const std::string& content) const;
  std::string SettingsPath() const { return dir_ / "bin/cfg.ini"; }
  std::string ProgramPath() const { return dir_ / "bin/mozaikator"; }
  std::vector<std::string> WorkEntries() const { return dir_.Entries("work"); }
  std::vector<std::string> WorkEntries(const std::string& folder) const {
    return dir_.Entries("work/" + folder);
  }
  // The program and the working directory within the reach of every user.
  void OpenToOthers() const;

  // Runs the copy on `picture` in the working directory, or in `directory`.
  BoundedResult Convert(const std::string& picture, const Bounds& bounds = {}) const;
  BoundedResult ConvertIn(const std::string& directory, const std::string& picture,
                          const Bounds& bounds = {}) const;

 private:
  ScratchDirectory dir_;
  std::string work_;
};

}  // namespace mozaikator::testing
