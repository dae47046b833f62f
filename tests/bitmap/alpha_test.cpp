// The alphas a picture's file carries, as the readers keep them: against the colours and
// alphas Pillow reads from the same files (tests/fixtures/formats/make_alpha.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_testing.h"
#include "support/bmp_writer.h"
#include "support/format_fixtures.h"

namespace mozaikator {
namespace {

using format_test::Fixture;

struct Expected {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<PixelColor> colors;  // the top row first
  std::vector<std::uint8_t> alphas;
};

// A fixture's NAME.rgba: "WIDTH HEIGHT", then "R G B A" a pixel.
Expected ExpectedOf(const std::string& name) {
  std::istringstream in(Fixture(name + ".rgba"));
  Expected expected;
  in >> expected.width >> expected.height;
  for (std::int32_t i = 0; i < expected.width * expected.height; ++i) {
    int r = 0, g = 0, b = 0, a = 0;
    in >> r >> g >> b >> a;
    expected.colors.push_back(PixelColor{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                         static_cast<std::uint8_t>(b)});
    expected.alphas.push_back(static_cast<std::uint8_t>(a));
  }
  EXPECT_TRUE(in) << name;
  return expected;
}

std::span<const std::uint8_t> Bytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Loaded with alphas kept, the picture has Pillow's colours and alphas; loaded without, the
// same colours and no alphas.
void ExpectLikePillow(const std::string& name) {
  SCOPED_TRACE(name);
  const Expected expected = ExpectedOf(name);
  const std::string file = Fixture(name);
  BmpPicture picture;
  LoadBytes(picture, Bytes(file), nullptr, 128);
  ASSERT_EQ(picture.Width(), expected.width);
  ASSERT_EQ(picture.Height(), expected.height);
  EXPECT_EQ(picture.AlphaThreshold(), 128);
  ASSERT_TRUE(picture.HasAlpha());
  for (std::int32_t y = 0; y < expected.height; ++y) {
    const std::uint8_t* alpha = picture.AlphaRow(y);
    for (std::int32_t x = 0; x < expected.width; ++x) {
      const auto i = static_cast<std::size_t>(y * expected.width + x);
      EXPECT_EQ(PixelAt(picture, x, y), expected.colors[i]) << x << "," << y;
      EXPECT_EQ(int{alpha[x]}, int{expected.alphas[i]}) << x << "," << y;
    }
  }
  BmpPicture withoutAlpha;
  LoadBytes(withoutAlpha, Bytes(file), nullptr, 0);
  EXPECT_FALSE(withoutAlpha.HasAlpha());
  for (std::int32_t y = 0; y < expected.height; ++y) {
    for (std::int32_t x = 0; x < expected.width; ++x) {
      EXPECT_EQ(PixelAt(withoutAlpha, x, y),
                expected.colors[static_cast<std::size_t>(y * expected.width + x)]);
    }
  }
}

TEST(Alpha, PngAlphaChannelsOf8And16Bits) {
  for (const char* name : {"rgba8.png", "la8.png", "rgba16.png", "la16.png"})
    ExpectLikePillow(name);
}

TEST(Alpha, PngTransparencyChunkOfAPaletteAGreyAndAnRgbPicture) {
  for (const char* name : {"palette-trns.png", "grey-key.png", "rgb-key.png"})
    ExpectLikePillow(name);
}

#if MOZAIKATOR_WITH_GIF
TEST(Alpha, GifTransparentIndex) { ExpectLikePillow("transparent.gif"); }
#endif

#if MOZAIKATOR_WITH_WEBP
TEST(Alpha, WebpAlpha) { ExpectLikePillow("alpha.webp"); }
#endif

TEST(Alpha, OpaqueFormatsAndBmpKeepNoAlpha) {
  // A 32-bit BMP's fourth byte is no alpha.
  const std::string bmp = bmp_test::Bmp24({{{1, 2, 3}, {4, 5, 6}}});
  BmpPicture picture;
  LoadBytes(picture, Bytes(bmp), nullptr, 128);
  EXPECT_FALSE(picture.HasAlpha());
#if MOZAIKATOR_WITH_JPEG
  LoadBytes(picture, Bytes(Fixture("baseline-420.jpg")), nullptr, 128);
  EXPECT_FALSE(picture.HasAlpha());
#endif
#if MOZAIKATOR_WITH_WEBP
  LoadBytes(picture, Bytes(Fixture("lossy.webp")), nullptr, 128);
  EXPECT_FALSE(picture.HasAlpha());
#endif
}

}  // namespace
}  // namespace mozaikator
