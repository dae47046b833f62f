// The reader's tests: each writes the files it loads (made by the BMP writer) in a folder of
// its own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <vector>

#include "bitmap/picture_file_testing.h"
#include "bitmap/picture.h"
#include "support/bmp_writer.h"
#include "support/failure_assertion.h"
#include "support/scratch_directory.h"
#include "support/failure_assertion.h"
#include "platform/failure.h"

namespace mozaikator::bmp_test {

// Each test gets its own folder for the files it writes.
class PictureFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes, const std::string& name = "picture.bmp") const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::span<const std::uint8_t> AsBytes(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  }

  // The load under test, from a file and from memory.
  virtual void LoadPath(BmpPicture& picture, const std::string& path) { picture.Load(path); }
  virtual void LoadMemory(BmpPicture& picture, std::span<const std::uint8_t> bytes) {
    LoadBytes(picture, bytes);
  }

  // Loads the file of `bytes` into picture_; loaded from memory, the same bytes give the same
  // picture.
  void Load(const std::string& bytes, const std::string& name = "picture.bmp") {
    LoadPath(picture_, Write(bytes, name));
    BmpPicture fromMemory;
    LoadMemory(fromMemory, AsBytes(bytes));
    ExpectSamePictures(picture_, fromMemory);
  }

  // Both loads fail with `message`.
  void ExpectFailure(const std::string& bytes, FailureClass failureClass,
                     const std::string& message) {
    for (const bool fromMemory : {false, true}) {
      SCOPED_TRACE(fromMemory ? "loaded from memory" : "loaded from a file");
      const auto load = [&] {
        if (fromMemory) {
          LoadMemory(picture_, AsBytes(bytes));
        } else {
          LoadPath(picture_, Write(bytes));
        }
      };
      EXPECT_FAILURE(load(), failureClass, message);
    }
  }
  void ExpectInvalid(const std::string& bytes) {
    ExpectFailure(bytes, FailureClass::EInvalidGraphic, "Bitmap image is not valid");
  }
  void ExpectReadError(const std::string& bytes) {
    ExpectFailure(bytes, FailureClass::EReadError, "Stream read error");
  }

  // The same size, and the same pixels where there are few enough to compare them all.
  static void ExpectSamePictures(const BmpPicture& expected, const BmpPicture& got) {
    ASSERT_EQ(got.Width(), expected.Width());
    ASSERT_EQ(got.Height(), expected.Height());
    if (std::uint64_t{static_cast<std::uint32_t>(got.Width())} *
            static_cast<std::uint32_t>(got.Height()) >
        kComparedPixels) {
      return;
    }
    BmpRowReader expectedRows(expected);
    BmpRowReader gotRows(got);
    std::vector<PixelColor> expectedRow(static_cast<std::size_t>(got.Width()));
    std::vector<PixelColor> gotRow(expectedRow.size());
    for (std::int32_t y = 0; y < got.Height(); ++y) {
      expectedRows.Read(0, y, expectedRow);
      gotRows.Read(0, y, gotRow);
      ASSERT_TRUE(gotRow == expectedRow) << "row " << y;
    }
  }

  static constexpr std::uint64_t kComparedPixels = std::uint64_t{1} << 16;

  testing::ScratchDirectory scratch_;
  const std::filesystem::path dir_ = scratch_.Path();
  BmpPicture picture_;
};

constexpr PixelColor kBlack{0, 0, 0};
constexpr PixelColor kWhite{255, 255, 255};

}  // namespace mozaikator::bmp_test
