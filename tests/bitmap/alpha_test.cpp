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
#include "support/png_bytes.h"

namespace mozaikator {
namespace {

using format_test::Fixture;

using Expected = format_test::RgbaPicture;

// A fixture's NAME.rgba.
Expected ExpectedOf(const std::string& name) {
  // RgbaOf says through its `complete` flag whether the fixture could be used. A false one is only
  // recorded as a failure and the picture is still returned, because ASSERT_TRUE cannot be used in
  // a function that returns a value.
  Expected expected = format_test::RgbaOf(name);
  EXPECT_TRUE(expected.complete) << name;
  return expected;
}

// A view of the string's own bytes, not a copy, so the string must outlive the view's use.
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
  // The last argument is the alpha threshold. Any value but 0 used here makes the load keep the
  // alphas, and AlphaThreshold gives the same value back.
  LoadBytes(picture, Bytes(file), nullptr, 128);
  // The sizes are asserted, not just expected: the loops below index the expected colours and
  // alphas by them, and a picture of another size would be read outside its rows.
  ASSERT_EQ(picture.Width(), expected.width);
  ASSERT_EQ(picture.Height(), expected.height);
  EXPECT_EQ(picture.AlphaThreshold(), 128);
  ASSERT_TRUE(picture.HasAlpha());
  for (std::int32_t y = 0; y < expected.height; ++y) {
    const std::uint8_t* alpha = picture.AlphaRow(y);
    for (std::int32_t x = 0; x < expected.width; ++x) {
      // Expected pixels lie row after row without padding: in a picture 4 wide, pixel (2, 3) is
      // number 3 * 4 + 2 = 14.
      const auto i = static_cast<std::size_t>(y * expected.width + x);
      EXPECT_EQ(PixelAt(picture, x, y), expected.colors[i]) << x << "," << y;
      // Widened to int so that a mismatch prints numbers, not characters.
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

// The alphas of PNG pictures built here, each pixel's worked out from its samples: a tRNS
// chunk of a packed palette (fewer alphas than entries), of 16-bit grey and RGB (the key
// compared at full depth), of packed grey; 16-bit alphas either side of 128; interlacing.
TEST(Alpha, PngSamplesTheirAlphasAtEveryDepth) {
  // The alpha rule is a plain function pointer, so the lambdas given for it must capture nothing.
  struct Case {
    const char* name;
    png_test::Image image;
    // The alpha of a pixel of samples s (s[0] the first).
    std::uint8_t (*alpha)(const std::uint16_t* s);
  };
  // Every picture is 11 x 9, just over the 8 x 8 block of PNG interlacing, so each of the seven
  // passes has pixels and blocks are cut at the right and lower edges. At 2 and 4 bits a row of 11
  // samples also ends inside a byte.
  const auto image = [](std::uint8_t depth, std::uint8_t colorType, bool interlaced,
                        std::string beforeImage, std::uint16_t (*sample)(int x, int y, int c)) {
    png_test::Image made;
    made.width = 11;
    made.height = 9;
    made.depth = depth;
    made.colorType = colorType;
    made.interlaced = interlaced;
    made.filter = png_test::Image::kEveryFilter;
    made.beforeImage = std::move(beforeImage);
    const unsigned channels = png_test::ChannelsOf(colorType);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 11; ++x) {
        // Samples are stored by row, then pixel, then channel; the check below finds a pixel's
        // samples by that order.
        for (unsigned c = 0; c < channels; ++c) made.samples.push_back(sample(x, y, int(c)));
      }
    }
    return made;
  };
  const std::string palette = png_test::Chunk("PLTE", std::string(4 * 3, '\x40'));
  // Chunks with zero bytes are built with an explicit length, as a C string would end at the first
  // zero. The grey values 0x1234 and 0x1235 share their high byte, so a key compared after cutting
  // to 8 bits would make both transparent. The RGBA alpha x * 23 + y reaches at most 238 and
  // differs for every pixel, so a misplaced pixel shows.
  const Case cases[] = {
      {"2-bit palette, alphas of 3 of 4 entries",
       image(2, 3, false, palette + png_test::Chunk("tRNS", std::string("\x00\x7F\x80", 3)),
             [](int x, int y, int) { return std::uint16_t((x + y) % 4); }),
       [](const std::uint16_t* s) {
         // Entry 3 has no alpha in the three-byte tRNS chunk and is therefore opaque.
         return std::uint8_t(s[0] == 0 ? 0 : s[0] == 1 ? 127 : s[0] == 2 ? 128 : 255);
       }},
      {"16-bit grey, key 0x1234",
       image(16, 0, true, png_test::Chunk("tRNS", "\x12\x34"),
             [](int x, int y, int) { return std::uint16_t((x + y) % 3 == 0 ? 0x1234 : 0x1235); }),
       [](const std::uint16_t* s) { return std::uint8_t(s[0] == 0x1234 ? 0 : 255); }},
      {"16-bit RGB, key (1, 2, 3)",
       image(16, 2, false, png_test::Chunk("tRNS", std::string("\0\1\0\2\0\3", 6)),
             [](int x, int y, int c) { return std::uint16_t(c + 1 + ((x * y) % 2) * (c == 2)); }),
       [](const std::uint16_t* s) {
         // Blue is 4 instead of 3 where x * y is odd: pixel (1, 1) is (1, 2, 4) and opaque, pixel
         // (2, 1) matches the key and has alpha 0.
         return std::uint8_t(s[0] == 1 && s[1] == 2 && s[2] == 3 ? 0 : 255);
       }},
      {"4-bit grey, key 5",
       image(4, 0, true, png_test::Chunk("tRNS", std::string("\0\5", 2)),
             [](int x, int y, int) { return std::uint16_t((x + 2 * y) % 16); }),
       [](const std::uint16_t* s) { return std::uint8_t(s[0] == 5 ? 0 : 255); }},
      {"16-bit grey and alpha, interlaced",
       image(16, 4, true, "",
             [](int x, int y, int c) {
               // The 16-bit alphas run from 32448 to 33176, which (s + 128) / 257 rounds to 126 up
               // to 129. At y = 0, x = 4 gives 32704 and so 127, while x = 5 gives 32768 and so
               // exactly 128.
               return std::uint16_t(c == 0 ? 1000 * x : 32768 + 64 * (x - 5) + 11 * y);
             }),
       [](const std::uint16_t* s) { return std::uint8_t((s[1] + 128) / 257); }},
      {"8-bit RGBA, interlaced",
       image(8, 6, true, "",
             [](int x, int y, int c) { return std::uint16_t(c == 3 ? x * 23 + y : 9); }),
       [](const std::uint16_t* s) { return std::uint8_t(s[3]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = png_test::File(c.image);
    BmpPicture picture;
    // Threshold 1 is enough to keep alphas, and they are kept as decoded, not cut to 0 or 255:
    // values such as 126 and 127 are expected back.
    LoadBytes(picture, Bytes(file), nullptr, 1);
    ASSERT_EQ(picture.Width(), 11);
    ASSERT_TRUE(picture.HasAlpha());
    const unsigned channels = png_test::ChannelsOf(c.image.colorType);
    for (std::int32_t y = 0; y < 9; ++y) {
      for (std::int32_t x = 0; x < 11; ++x) {
        // The first sample of the pixel: with three channels, pixel (2, 1) starts at (1 * 11 + 2)
        // * 3 = 39.
        const std::uint16_t* s =
            &c.image.samples[(std::size_t(y) * 11 + std::size_t(x)) * channels];
        EXPECT_EQ(int{picture.AlphaRow(y)[x]}, int{c.alpha(s)}) << x << "," << y;
      }
    }
  }
}

#if MOZAIKATOR_WITH_GIF
TEST(Alpha, GifTransparentIndex) { ExpectLikePillow("transparent.gif"); }
#endif

#if MOZAIKATOR_WITH_WEBP
TEST(Alpha, WebpAlpha) { ExpectLikePillow("alpha.webp"); }
#endif

#if MOZAIKATOR_WITH_TIFF
// Unassociated alpha with the colours as stored, associated alpha with the colours divided by
// it; grey and alpha.
TEST(Alpha, TiffAssociatedAndUnassociatedAlpha) {
  for (const char* name : {"rgba-unassociated.tif", "rgba-associated.tif", "grey-alpha.tif"})
    ExpectLikePillow(name);
}
#endif

TEST(Alpha, OpaqueFormatsAndBmpKeepNoAlpha) {
  // A 32-bit BMP's fourth byte is no alpha.
  const std::string bmp = bmp_test::Bmp24({{{1, 2, 3}, {4, 5, 6}}});
  BmpPicture picture;
  // Threshold 128 asks for alphas in each load of this test, so HasAlpha is false because the file
  // has none, not because they were declined.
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
#if MOZAIKATOR_WITH_TIFF
  LoadBytes(picture, Bytes(Fixture("rgb-lzw.tif")), nullptr, 128);
  EXPECT_FALSE(picture.HasAlpha());
#endif
}

}  // namespace
}  // namespace mozaikator
