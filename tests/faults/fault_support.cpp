#include "fault_support.h"

#include <filesystem>

namespace mozaikator::testing {

namespace fs = std::filesystem;

std::string CrLfLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

namespace {

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

}  // namespace

std::string BmpFile(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                    std::uint32_t compression, const std::string& colorTable,
                    const std::string& pixelData, std::uint32_t sizeImage) {
  const auto offset = static_cast<std::uint32_t>(54 + colorTable.size());
  std::string file = "BM";
  Put(file, offset + static_cast<std::uint32_t>(pixelData.size()), 4);
  Put(file, 0, 4);
  Put(file, offset, 4);
  Put(file, 40, 4);
  Put(file, static_cast<std::uint32_t>(width), 4);
  Put(file, static_cast<std::uint32_t>(height), 4);
  Put(file, 1, 2);
  Put(file, bitCount, 2);
  Put(file, compression, 4);
  Put(file, sizeImage, 4);
  Put(file, 2835, 4);
  Put(file, 2835, 4);
  Put(file, 0, 4);
  Put(file, 0, 4);
  return file + colorTable + pixelData;
}

std::string FourColourScriptLines() {
  return CrLfLines({"0 0 0.000 0.000 1.000", "1 0 1.000 1.000 1.000", "0 1 1.000 0.000 0.000",
                    "1 1 0.000 1.000 0.000", "exit", "\xCF"});
}

ProgramCopy::ProgramCopy() {
  fs::create_directory(dir_.Path() / "bin");
  fs::create_directory(dir_.Path() / "work");
  fs::copy_file(MOZAIKATOR_EXECUTABLE, dir_.Path() / "bin/mozaikator");
  work_ = fs::canonical(dir_.Path() / "work").string() + "/";
}

void ProgramCopy::Settings(const std::string& content) const { WriteFile(SettingsPath(), content); }

BoundedResult ProgramCopy::Convert(const std::string& picture, const Bounds& bounds) const {
  return ConvertIn(work_, picture, bounds);
}

BoundedResult ProgramCopy::ConvertIn(const std::string& directory, const std::string& picture,
                                     const Bounds& bounds) const {
  // A home of its own: no settings of the user who runs the tests reach the program.
  return RunBounded(ProgramPath(), {picture}, directory, bounds, {"HOME=" + (dir_ / "home"), "XDG_CONFIG_HOME"});
}

}  // namespace mozaikator::testing
