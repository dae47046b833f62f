// Pictures handed over through pipes and devices, which tell no size: each is read to the end
// of what it carries, and gives the picture of a file that holds the same bytes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_file.h"
#include "picture_file_test.h"
#include "support/format_fixtures.h"
#include "support/png_bytes.h"
#include "support/stream_feeder.h"

namespace mozaikator::bmp_test {
namespace {

using testing::StreamFeeder;

// Every load of the fixture reads the file's bytes from a named pipe that a thread writes.
class PipedPictureTest : public PictureFileTest {
 protected:
  std::string Fifo(const std::string& name = "roura") const {
    const std::string path = (dir_ / name).string();
    if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "cannot make the pipe " << path;
    return path;
  }
  void LoadPath(BmpPicture& picture, const std::string& path) override {
    const std::string fifo = Fifo("roura-" + std::to_string(pipes_++));
    StreamFeeder feeder(fifo, testing::ReadFile(path));
    picture.Load(fifo);
  }

  int pipes_ = 0;
};

// A picture of `side` x `side` changing colours: a file larger than a pipe holds at once.
std::string Square(int side) {
  std::vector<std::vector<Rgb>> rows(static_cast<std::size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      rows[static_cast<std::size_t>(y)].push_back({static_cast<std::uint8_t>(x),
                                                   static_cast<std::uint8_t>(y),
                                                   static_cast<std::uint8_t>(x ^ y)});
    }
  }
  return Bmp24(rows);
}

TEST_F(PipedPictureTest, EveryFormatGivesThePictureOfItsFile) {
  // A run-length picture whose image size promises far more than the pipe carries.
  std::string palette(256 * 4, '\0');
  palette[4 + 2] = '\xFF';  // entry 1 is red
  const std::string runLength =
      File(Info{.width = 4, .height = 2, .bitCount = 8, .compression = 1, .sizeImage = 0xFFFFFFF0},
           palette, Bytes({3, 1, 0, 0, 2, 0, 0, 1}));
  struct Case {
    const char* name;
    const char* format;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"BMP", "BMP", FourColorPicture()},
      {"BMP larger than a pipe holds", "BMP", Square(300)},
      {"BMP run-length", "BMP", runLength},
      {"PNG", "PNG", png_test::FourColorPng()},
      {"JPEG", "JPEG", format_test::Fixture("progressive.jpg")},
      {"GIF", "GIF", format_test::Fixture("interlaced.gif")},
      {"WebP", "WebP", format_test::Fixture("lossless.webp")},
      {"HEIC", "HEIF", format_test::Fixture("alpha.heic")},
      {"AVIF", "HEIF", format_test::Fixture("turned.avif")},
      {"TGA", "TGA", format_test::Fixture("rgb24-rle.tga")},
      // Read where it lies from a file; from a pipe, held in memory first.
      {"TIFF, strips", "TIFF", format_test::Fixture("rgb-lzw.tif")},
      {"TIFF, tiles", "TIFF", format_test::Fixture("rgb-deflate-tiles.tif")},
  };
  for (const Case& c : cases) {
    if (FormatNamed(c.format) == nullptr) continue;  // a format this build does not read
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    Load(c.bytes);  // the same picture as from memory
    EXPECT_GT(picture_.Width(), 0);
    EXPECT_GT(picture_.Height(), 0);
  }
}

TEST_F(PipedPictureTest, WhatIsNoPictureIsRefusedAsItsFileIs) {
  const std::string png = png_test::FourColorPng();
  ExpectInvalid("XM" + FourColorPicture().substr(2));
  ExpectInvalid(std::string(100, '\0'));
  ExpectReadError("BM12");                            // cut inside the file header
  ExpectReadError(FourColorPicture().substr(0, 30));  // cut inside the info header
  ExpectFailure(png.substr(0, png.size() / 2), FailureClass::EInvalidGraphic,
                "PNG image is not valid: unexpected end of file");
  if (FormatNamed("WebP") != nullptr) {
    ExpectFailure(format_test::Fixture("cut.webp"), FailureClass::EInvalidGraphic,
                  "WebP image is not valid: not enough data");
  }
  if (FormatNamed("HEIF") != nullptr) {
    ExpectFailure(format_test::Fixture("video.avif"), FailureClass::EInvalidGraphic,
                  "HEIF image is not valid: its ftyp box names no HEIC or AVIF brand (\"isom\")");
  }
  if (FormatNamed("TIFF") != nullptr) {
    const std::string tiff = format_test::Fixture("rgb-lzw.tif");
    ExpectFailure(tiff.substr(0, tiff.size() / 2), FailureClass::EInvalidGraphic,
                  "TIFF image is not valid: Can not read TIFF directory count");
  }
}

// An empty file is an empty picture; a pipe or device that carries nothing is refused.
TEST_F(PipedPictureTest, StreamThatCarriesNothingIsRefused) {
  PictureFileTest::LoadPath(picture_, Write(""));
  EXPECT_EQ(picture_.Width(), 0);
  EXPECT_FAILURE(LoadPath(picture_, Write("")), FailureClass::EReadError, "Stream read error");
  EXPECT_FAILURE(picture_.Load("/dev/null"), FailureClass::EReadError, "Stream read error");
}

// A program that opens the pipe only after the run has opened it still hands its picture over.
TEST_F(PipedPictureTest, WriterThatComesAfterTheReaderIsWaitedFor) {
  const std::string fifo = Fifo();
  StreamFeeder feeder(fifo, FourColorPicture(), std::chrono::milliseconds(300));
  picture_.Load(fifo);
  EXPECT_EQ(picture_.Width(), 2);
  EXPECT_EQ(picture_.Height(), 2);
  EXPECT_EQ(feeder.Finish(), FourColorPicture().size());
}

// What a pipe carries after its picture is read, so that its writer is not cut off, but no
// more than 64 MiB of it: a stream without end does not hold the run.
TEST_F(PipedPictureTest, WhatFollowsThePictureIsReadUpToALimit) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string picture = FourColorPicture();
  for (const std::size_t more : {kMiB, 80 * kMiB}) {
    SCOPED_TRACE(more);
    const std::string fifo = Fifo("roura-" + std::to_string(more));
    StreamFeeder feeder(fifo, picture + std::string(more, 'x'));
    picture_.Load(fifo);
    EXPECT_EQ(picture_.Width(), 2);
    const std::size_t taken = feeder.Finish();
    if (more < 64 * kMiB) {
      EXPECT_EQ(taken, picture.size() + more);
    } else {
      EXPECT_GE(taken, 64 * kMiB);
      EXPECT_LT(taken, picture.size() + more);
    }
  }
}

// A TGA file's extension area is found at the end of what the pipe carries, however much of it
// lies behind the pixels; with 70000 bytes between it and the footer it is out of reach, and
// the descriptor's attribute bits decide.
TEST_F(PipedPictureTest, TgaExtensionAreaAtTheEndOfThePipe) {
  // 2 x 1 pixels of 32 bits, alphas 10 and 200.
  const std::string pixels = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x20", 17) +
                             std::string(1, '\0') + std::string("\1\2\3\x0A\4\5\6\xC8", 8);
  const std::string area = Le16(495) + std::string(492, '\0') + "\3";
  const auto footer = [](std::size_t offset) {
    return Le32(static_cast<std::uint32_t>(offset)) + Le32(0) +
           std::string("TRUEVISION-XFILE.\0", 18);
  };
  const std::string before(200000, 'd');
  const struct {
    const char* name;
    std::string bytes;
    bool alpha;
  } cases[] = {
      {"200000 bytes before the area", pixels + before + area + footer(26 + before.size()), true},
      {"70000 bytes between the area and the footer",
       pixels + area + std::string(70000, 'd') + footer(26), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = Fifo(std::string("roura-") + (c.alpha ? "a" : "b"));
    StreamFeeder feeder(fifo, c.bytes);
    PictureOptions options;
    options.alphaThreshold = 128;
    picture_.Load(fifo, nullptr, options);
    EXPECT_EQ(picture_.Width(), 2);
    EXPECT_EQ(picture_.HasAlpha(), c.alpha);
    EXPECT_EQ(feeder.Finish(), c.bytes.size());
  }
}

}  // namespace
}  // namespace mozaikator::bmp_test
