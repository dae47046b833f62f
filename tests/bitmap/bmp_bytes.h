// Writes BMP files byte by byte for the reader's tests: every field is given explicitly so a
// test can make any header, sound or not.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

#include "bitmap/bmp_picture.h"
#include "platform/failure.h"

namespace mozaikator::bmp_test {

inline std::string Le16(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out += static_cast<char>(b);
  return out;
}

// The 14-byte file header; `offBits` is written but never read.
inline std::string FileHeader(std::uint32_t offBits = 0, const std::string& signature = "BM") {
  return signature + Le32(0) + Le16(0) + Le16(0) + Le32(offBits);
}

struct Info {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::uint32_t clrUsed = 0;
  std::uint16_t planes = 1;
  std::uint32_t size = 40;     // the header's stated size; the bytes are cut or zero-padded to it
  std::string extra;           // bytes from offset 40 on (masks of the longer headers)
};

inline std::string InfoHeader(const Info& info) {
  std::string header = Le32(info.size) + Le32(static_cast<std::uint32_t>(info.width)) +
                       Le32(static_cast<std::uint32_t>(info.height)) + Le16(info.planes) +
                       Le16(info.bitCount) + Le32(info.compression) + Le32(info.sizeImage) +
                       Le32(2835) + Le32(2835) + Le32(info.clrUsed) + Le32(0) + info.extra;
  header.resize(info.size, '\0');
  return header;
}

inline std::string CoreHeader(std::uint16_t width, std::uint16_t height, std::uint16_t bitCount,
                              std::uint16_t planes = 1) {
  return Le32(12) + Le16(width) + Le16(height) + Le16(planes) + Le16(bitCount);
}

inline std::string Masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return Le32(red) + Le32(green) + Le32(blue);
}

// Colour-table entries blue, green, red, reserved.
inline std::string Entry(const PixelColor& c) {
  return Bytes({c.blue, c.green, c.red, 0});
}
inline std::string Entries(std::initializer_list<PixelColor> colors) {
  std::string out;
  for (const PixelColor& c : colors) out += Entry(c);
  return out;
}

// A complete file: file header, info header, then everything that follows it.
inline std::string File(const Info& info, const std::string& rest) {
  return FileHeader() + InfoHeader(info) + rest;
}

// Each test gets its own folder for the files it writes.
class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("moz-bmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& bytes, const std::string& name = "picture.bmp") const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  void Load(const std::string& bytes) { picture_.Load(Write(bytes)); }

  void ExpectFailure(const std::string& bytes, FailureClass failureClass, const std::string& message) {
    try {
      Load(bytes);
      ADD_FAILURE() << "the load succeeded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.ClassName(), FailureClassName(failureClass));
      EXPECT_EQ(failure.Message(), message);
    }
  }
  void ExpectInvalid(const std::string& bytes) {
    ExpectFailure(bytes, FailureClass::EInvalidGraphic, "Bitmap image is not valid");
  }
  void ExpectReadError(const std::string& bytes) {
    ExpectFailure(bytes, FailureClass::EReadError, "Stream read error");
  }

  std::filesystem::path dir_;
  BmpPicture picture_;
};

constexpr PixelColor kBlack{0, 0, 0};
constexpr PixelColor kWhite{255, 255, 255};

}  // namespace mozaikator::bmp_test
