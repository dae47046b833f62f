// The whole conversion in a 32-bit program whose memory lies above 2 GB, as the largest
// pictures' does: addresses with the top bit set must be nothing special to the picture
// readers, the scan, the script writer or the threads' stacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/console_writer.h"
#include "app/driver.h"
#include "support/bmp_writer.h"
#include "support/png_bytes.h"
#include "template/locale_settings.h"
#include "windows_support.h"

namespace mozaikator {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

constexpr std::uintptr_t kTwoGigabytes = std::uintptr_t{1} << 31;

// Reserves every free range below 2 GB of 64 KiB or more, for as long as it lives: what the
// program allocates meanwhile (beyond the gaps of memory it already holds) lies above.
class LowAddressesTaken {
 public:
  LowAddressesTaken() {
    ranges_.reserve(1 << 16);  // no allocation of its own in between
    for (SIZE_T size = SIZE_T{1} << 30; size >= SIZE_T{64} << 10; size /= 2) {
      while (ranges_.size() < ranges_.capacity()) {
        void* const range = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (range == nullptr) break;
        if (reinterpret_cast<std::uintptr_t>(range) >= kTwoGigabytes) {
          ::VirtualFree(range, 0, MEM_RELEASE);
          break;
        }
        ranges_.push_back(range);
      }
    }
  }
  ~LowAddressesTaken() {
    for (void* const range : ranges_) ::VirtualFree(range, 0, MEM_RELEASE);
  }
  LowAddressesTaken(const LowAddressesTaken&) = delete;
  LowAddressesTaken& operator=(const LowAddressesTaken&) = delete;

 private:
  std::vector<void*> ranges_;
};

struct Conversion {
  int exitCode;
  std::string console;
  std::string script;
};

// Converts `picture` in `dir` with the settings beside it, in this process.
Conversion Convert(const ScratchDirectory& dir, const std::string& picture,
                   const std::string& script) {
  std::string console;
  ConsoleWriter writer([] { return StreamKind::kDisk; },
                       [&console](std::string_view bytes) {
                         console += bytes;
                         return 0;
                       });
  const int exitCode = RunConversion(dir / picture, dir / "cfg.ini", UserNumberSettings(), writer);
  writer.Flush();
  return {exitCode, console, ReadFile(dir / script)};
}

TEST(HighMemory, ConversionAbove2GigabytesGivesTheSameScript) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit program has no 2 GB line";
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
  if (memory.ullTotalVirtual <= kTwoGigabytes) {
    GTEST_SKIP() << "this system gives a 32-bit program no addresses above 2 GB";
  }
  // A picture of 1.4 MB of pixels in many colours, some transparent, as BMP and as PNG.
  constexpr int kWidth = 700;
  constexpr int kHeight = 650;
  std::vector<std::vector<bmp_test::Rgb>> rows(kHeight, std::vector<bmp_test::Rgb>(kWidth));
  png_test::Image png;
  png.width = kWidth;
  png.height = kHeight;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bmp_test::Rgb color =
          (x + y) % 5 == 0
              ? bmp_test::Rgb{10, 20, 30}
              : bmp_test::Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                              static_cast<std::uint8_t>(x ^ y)};
      rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = color;
      png.samples.insert(png.samples.end(), {color.red, color.green, color.blue});
    }
  }
  ScratchDirectory dir;
  WriteFile(dir / "obraz.bmp", bmp_test::Bmp24(rows));
  WriteFile(dir / "obraz.png", png_test::File(png));
  WriteFile(dir / "cfg.ini", "[Transparent]\r\nEnabled=1\r\nR=10\r\nG=20\r\nB=30\r\n");

  const Conversion bmp = Convert(dir, "obraz.bmp", "obraz.sqs");
  ASSERT_EQ(bmp.exitCode, 0) << bmp.console;
  const Conversion fromPng = Convert(dir, "obraz.png", "obraz.sqs");
  ASSERT_EQ(fromPng.script, bmp.script);

  const LowAddressesTaken taken;
  const std::unique_ptr<char[]> probe(new char[std::size_t{4} << 20]);
  ASSERT_GE(reinterpret_cast<std::uintptr_t>(probe.get()), kTwoGigabytes)
      << "the program has no memory above 2 GB: is it large-address-aware?";
  for (const char* picture : {"obraz.bmp", "obraz.png"}) {
    const Conversion high = Convert(dir, picture, "obraz.sqs");
    EXPECT_EQ(high.exitCode, 0) << picture;
    EXPECT_EQ(high.console.substr(high.console.find("Rozmery")),
              bmp.console.substr(bmp.console.find("Rozmery")))
        << picture;
    EXPECT_EQ(high.script, bmp.script) << picture;
  }
}

}  // namespace
}  // namespace mozaikator
