// Every input that once broke a property of a reader, replayed through the same check the
// fuzz targets run.  The inputs lie in fixtures/regressions/<target>/, one file each.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "support/test_paths.h"

namespace mozaikator {
namespace {

namespace fs = std::filesystem;

using Check = void (*)(const std::uint8_t*, std::size_t);

void ReplayAll(const std::string& target, Check check) {
  const fs::path folder = fs::path(testing::FixturesFolder()) / "regressions" / target;
  // A target may have no findings yet, but the fixtures must be where the test looks.
  ASSERT_TRUE(fs::is_directory(folder.parent_path())) << folder.parent_path();
  std::vector<fs::path> inputs;
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    std::ifstream in(input, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    try {
      check(bytes.data(), bytes.size());
    } catch (const fuzz::CheckFailure& broken) {
      ADD_FAILURE() << broken.what();
    }
  }
}

TEST(SavedFindings, Bitmap) { ReplayAll("bitmap", fuzz::CheckBitmapInput); }
// The PNG check loads through the load's choice of reader: also on the fixtures of every
// format, whose failures it must know.
TEST(SavedFindings, Png) {
  ReplayAll("png", fuzz::CheckPngInput);
  ReplayAll("../formats", fuzz::CheckPngInput);
}
// The JPEG, GIF, WebP and HEIF checks also on the readers' fixtures, damaged ones included,
// each given to every one of the four readers.
TEST(SavedFindings, JpegGifWebpAndHeif) {
  const struct {
    const char* target;
    Check check;
  } targets[] = {
      {"jpeg", fuzz::CheckJpegInput},
      {"gif", fuzz::CheckGifInput},
      {"webp", fuzz::CheckWebpInput},
      {"heif", fuzz::CheckHeifInput},
  };
  for (const auto& t : targets) {
    ReplayAll(t.target, t.check);
    ReplayAll("../formats", t.check);
  }
}
// The TGA check likewise, on every reader's fixtures too.
TEST(SavedFindings, Tga) {
  ReplayAll("tga", fuzz::CheckTgaInput);
  ReplayAll("../formats", fuzz::CheckTgaInput);
}
TEST(SavedFindings, Template) { ReplayAll("template", fuzz::CheckTemplateInput); }
TEST(SavedFindings, Settings) { ReplayAll("settings", fuzz::CheckSettingsInput); }
TEST(SavedFindings, Header) { ReplayAll("header", fuzz::CheckHeaderInput); }

}  // namespace
}  // namespace mozaikator
