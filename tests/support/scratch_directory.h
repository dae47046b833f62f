// A scratch directory for tests that work with files, and the files' whole content.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mozaikator::testing {

// A fresh directory under the system's temporary directory, open to its owner only, removed
// with everything in it at the end of the test (whatever permissions or read-only attributes
// the test left on what is inside).  On Windows its path is a full path with a drive letter.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The path of `name` in the directory, joined by the system's separator; `dir / ""` is the
  // directory's path with a separator at its end.
  std::string operator/(const std::string& name) const { return prefix_ + name; }
  // Names of the entries of the directory (or of its subdirectory), sorted.
  std::vector<std::string> Entries(const std::string& subdirectory = "") const;

 private:
  std::filesystem::path path_;
  std::string prefix_;  // the path and a separator
};

// Writes the whole file (replacing what it held); throws when the file cannot be written.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of the file, or a text that says there is no such file.
std::string ReadFile(const std::string& path);

}  // namespace mozaikator::testing
