#include "fault_support.h"

#include <filesystem>

namespace mozaikator::testing {

namespace fs = std::filesystem;

ProgramCopy::ProgramCopy() {
  fs::create_directory(dir_.Path() / "bin");
  fs::create_directory(dir_.Path() / "work");
  fs::copy_file(MOZAIKATOR_EXECUTABLE, dir_.Path() / "bin/mozaikator");
  work_ = fs::canonical(dir_.Path() / "work").string() + "/";
}

void ProgramCopy::OpenToOthers() const {
  fs::permissions(dir_.Path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

void ProgramCopy::Settings(const std::string& content) const { WriteFile(SettingsPath(), content); }

BoundedResult ProgramCopy::Convert(const std::string& picture, const Bounds& bounds) const {
  return ConvertIn(work_, picture, bounds);
}

BoundedResult ProgramCopy::ConvertIn(const std::string& directory, const std::string& picture,
                                     const Bounds& bounds) const {
  // A home and system settings directory of its own: no settings of the user who runs the
  // tests, nor of the machine, reach the program.
  std::vector<std::string> environment = {"HOME=" + (dir_ / "home"), "XDG_CONFIG_HOME",
                                          "XDG_CONFIG_DIRS=" + (dir_ / "etc-xdg")};
  environment.insert(environment.end(), bounds.environment.begin(), bounds.environment.end());
  return RunBounded(ProgramPath(), {picture}, directory, bounds, environment);
}

}  // namespace mozaikator::testing
