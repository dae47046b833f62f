#include "support/scratch_directory.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace mozaikator::testing {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::random_device random;
  const fs::path temporary = fs::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    std::ostringstream name;
    name << "mozaikator-test-" << std::hex << random() << random();
    path_ = temporary / name.str();
    if (fs::create_directory(path_)) break;
    if (attempt == 100) throw std::runtime_error("no fresh directory in " + temporary.string());
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
  prefix_ = path_.string() + static_cast<char>(fs::path::preferred_separator);
}

ScratchDirectory::~ScratchDirectory() {
  // Give back what a test took away, so that everything can be removed: the right to list and
  // change directories, and (on Windows, where a read-only file cannot be deleted) to write
  // files.  Links are left alone: what they lead to is no concern of the test's.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::recursive_directory_iterator entry(path_, ignored), end; entry != end;
       entry.increment(ignored)) {
    const fs::file_status status = entry->symlink_status(ignored);
    if (fs::is_directory(status)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    } else if (fs::is_regular_file(status)) {
      fs::permissions(entry->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::Entries(const std::string& subdirectory) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_ / subdirectory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(no file " + path + ")";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace mozaikator::testing
