// Pictures shrunk to the mosaic of the size the user chose: the size by its rule, and every
// mosaic pixel against the exact area mean worked out here afresh, pixel pair by pixel pair,
// in fractions of whole numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_shrink.h"
#include "bitmap/picture_testing.h"
#include "bitmap/row_arrival.h"
#include "support/bmp_writer.h"
#include "support/format_fixtures.h"
#include "support/png_bytes.h"
#include "support/scratch_directory.h"

namespace mozaikator {
namespace {

// A picture as the test makes it: colours and alphas, the top row first.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<PixelColor> colors;
  std::vector<std::uint8_t> alphas;  // empty: the file has none

  PixelColor Color(std::uint32_t x, std::uint32_t y) const { return colors[y * width + x]; }
  int Alpha(std::uint32_t x, std::uint32_t y) const {
    return alphas.empty() ? 255 : alphas[y * width + x];
  }
};

// Colours from a few values (so that means fall on halves and colours repeat), alphas too.
Pixels Made(std::uint32_t width, std::uint32_t height, bool withAlpha, std::uint32_t seed) {
  Pixels pixels{width, height, {}, {}};
  std::uint32_t state = seed;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  static constexpr std::uint8_t kValues[] = {0, 1, 2, 127, 128, 200, 254, 255};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    pixels.colors.push_back(PixelColor{kValues[next() % 8], kValues[next() % 8], 0});
    if (withAlpha) pixels.alphas.push_back(kValues[next() % 8]);
  }
  return pixels;
}

// The picture as a PNG file (RGBA where it has alphas, else RGB).
std::string PngOf(const Pixels& pixels) {
  png_test::Image image;
  image.width = pixels.width;
  image.height = pixels.height;
  image.colorType = pixels.alphas.empty() ? 2 : 6;
  for (std::uint32_t y = 0; y < pixels.height; ++y) {
    for (std::uint32_t x = 0; x < pixels.width; ++x) {
      const PixelColor c = pixels.Color(x, y);
      image.samples.insert(image.samples.end(), {c.red, c.green, c.blue});
      if (!pixels.alphas.empty()) {
        image.samples.push_back(static_cast<std::uint16_t>(pixels.Alpha(x, y)));
      }
    }
  }
  return png_test::File(image);
}

// A fraction of whole numbers, rounded to the nearest, halves up.
struct Fraction {
  std::int64_t numerator;
  std::int64_t denominator;
  std::int64_t Rounded() const { return (2 * numerator + denominator) / (2 * denominator); }
};

std::int64_t Overlap(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  return std::max<std::int64_t>(0, std::min(b, d) - std::max(a, c));
}

// The mosaic pixel (i, k) of a w x h mosaic of `pixels`: its colour, or nothing when it gives
// no line.  `threshold` 0: the alphas are ignored.
std::optional<PixelColor> Expected(const Pixels& pixels, std::int64_t w, std::int64_t h,
                                   std::int64_t i, std::int64_t k, int threshold,
                                   const std::optional<PixelColor>& transparent) {
  const std::int64_t W = pixels.width, H = pixels.height;
  std::int64_t area = 0, weight = 0, red = 0, green = 0, blue = 0;
  // Only the pixels that may overlap it are visited.
  for (std::int64_t y = k * H / h; y < std::min(H, ((k + 1) * H + h - 1) / h); ++y) {
    const std::int64_t down = Overlap(y * h, (y + 1) * h, k * H, (k + 1) * H);
    if (down == 0) continue;
    for (std::int64_t x = i * W / w; x < std::min(W, ((i + 1) * W + w - 1) / w); ++x) {
      const std::int64_t across = Overlap(x * w, (x + 1) * w, i * W, (i + 1) * W);
      if (across == 0) continue;
      const PixelColor c =
          pixels.Color(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const std::int64_t opacity = c == transparent ? 0
                                   : threshold > 0  ? pixels.Alpha(static_cast<std::uint32_t>(x),
                                                                   static_cast<std::uint32_t>(y))
                                                    : 255;
      area += down * across;
      weight += down * across * opacity;
      red += down * across * opacity * c.red;
      green += down * across * opacity * c.green;
      blue += down * across * opacity * c.blue;
    }
  }
  if (weight == 0 || Fraction{weight, area}.Rounded() < threshold) return std::nullopt;
  return PixelColor{static_cast<std::uint8_t>(Fraction{red, weight}.Rounded()),
                    static_cast<std::uint8_t>(Fraction{green, weight}.Rounded()),
                    static_cast<std::uint8_t>(Fraction{blue, weight}.Rounded())};
}

std::span<const std::uint8_t> Bytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// `file` (of `pixels`) loaded within the bounds is the w x h mosaic of the reference.
void ExpectMosaic(const std::string& file, const Pixels& pixels, std::uint32_t w, std::uint32_t h,
                  const PictureOptions& options) {
  BmpPicture picture;
  LoadBytes(picture, Bytes(file), nullptr, options);
  ASSERT_EQ(picture.Width(), static_cast<std::int32_t>(w));
  ASSERT_EQ(picture.Height(), static_cast<std::int32_t>(h));
  EXPECT_TRUE(picture.Shrunk());
  int leftOut = 0;
  for (std::uint32_t k = 0; k < h; ++k) {
    const std::uint8_t* alpha = picture.AlphaRow(static_cast<std::int32_t>(k));
    for (std::uint32_t i = 0; i < w; ++i) {
      SCOPED_TRACE("mosaic pixel " + std::to_string(i) + ", " + std::to_string(k));
      const std::optional<PixelColor> expected =
          Expected(pixels, w, h, i, k, options.alphaThreshold, options.transparent);
      const bool kept = alpha == nullptr || alpha[i] >= picture.AlphaThreshold();
      ASSERT_EQ(kept, expected.has_value());
      if (!kept) {
        ++leftOut;
        continue;
      }
      const PixelColor actual =
          PixelAt(picture, static_cast<std::int32_t>(i), static_cast<std::int32_t>(k));
      EXPECT_EQ(actual.red, expected->red);
      EXPECT_EQ(actual.green, expected->green);
      EXPECT_EQ(actual.blue, expected->blue);
    }
  }
  // The alphas are there only where a pixel is left out.
  EXPECT_EQ(picture.HasAlpha(), leftOut > 0);
}

PictureOptions Bounds(std::uint32_t width, std::uint32_t height, std::uint8_t alphaThreshold = 0,
                      std::optional<PixelColor> transparent = std::nullopt) {
  PictureOptions options;
  options.maxWidth = width;
  options.maxHeight = height;
  options.alphaThreshold = alphaThreshold;
  options.transparent = transparent;
  return options;
}

TEST(MosaicSize, LargestWithinBothBoundsProportionsKept) {
  const struct {
    std::uint32_t width, height, maxWidth, maxHeight;
    PictureSize mosaic;
  } cases[] = {
      {4000, 3000, 200, 150, {200, 150}},
      {4000, 3000, 200, 0, {200, 150}},
      {4000, 3000, 0, 150, {200, 150}},
      {4000, 3000, 200, 200, {200, 150}},
      {3000, 4000, 200, 200, {150, 200}},
      {4000, 3000, 300, 150, {200, 150}},
      // Fits: never enlarged.
      {100, 50, 200, 200, {100, 50}},
      {100, 50, 100, 50, {100, 50}},
      {100, 50, 0, 0, {100, 50}},
      // No pixels: nothing to shrink.
      {0, 0, 1, 1, {0, 0}},
      {100000, 0, 7, 5, {100000, 0}},
      {0, 100000, 7, 5, {0, 100000}},
      // The other side to the nearest, halves up, at least 1.
      {101, 50, 100, 0, {100, 50}},  // 49.505
      {4, 3, 2, 0, {2, 2}},          // 1.5
      {5, 3, 2, 0, {2, 1}},          // 1.2
      {3, 5, 0, 2, {1, 2}},          // 1.2
      {7, 5, 3, 3, {3, 2}},          // 2.14
      {1000, 1, 500, 0, {500, 1}},   // 0.5
      {1000, 1, 499, 0, {499, 1}},   // 0.499
      {16384, 1, 1, 0, {1, 1}},
      {1, 16384, 0, 1, {1, 1}},
      {16384, 16384, 4294967295u, 1, {1, 1}},
      {2097152, 128, 0, 1, {16384, 1}},
      {2097152, 128, 4294967295u, 127, {2080768, 127}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " in " +
                 std::to_string(c.maxWidth) + " x " + std::to_string(c.maxHeight));
    const PictureSize size = MosaicSize(c.width, c.height, c.maxWidth, c.maxHeight);
    EXPECT_EQ(size.width, c.mosaic.width);
    EXPECT_EQ(size.height, c.mosaic.height);
  }
}

TEST(ShrunkPicture, EveryMosaicPixelIsTheExactAreaMean) {
  const struct {
    std::uint32_t width, height, maxWidth, maxHeight, w, h;
  } sizes[] = {
      {8, 6, 4, 0, 4, 3},     // whole pixels only
      {12, 6, 3, 0, 3, 2},    // ratio 4 across, 3 down
      {7, 5, 3, 0, 3, 2},     // pixels cut in parts
      {9, 7, 5, 5, 5, 4},     // 3.89
      {10, 9, 0, 8, 9, 8},    // ratio near 1
      {9, 7, 1, 1, 1, 1},     // one pixel
      {17, 1, 4, 0, 4, 1},    // one row
      {1, 23, 0, 5, 1, 5},    // one column
      {33, 2, 32, 0, 32, 2},  // one side unchanged
  };
  for (const auto& s : sizes) {
    for (const bool withAlpha : {false, true}) {
      SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) +
                   (withAlpha ? " with alphas" : ""));
      const Pixels pixels = Made(s.width, s.height, withAlpha, s.width * 31 + s.height);
      const std::string png = PngOf(pixels);
      // The alphas ignored, kept at several thresholds, with and without the transparent
      // colour (a colour the pictures hold often).
      for (const int threshold : {0, 1, 128, 255}) {
        for (const std::optional<PixelColor> transparent :
             {std::optional<PixelColor>(), std::optional(PixelColor{128, 0, 0})}) {
          SCOPED_TRACE("threshold " + std::to_string(threshold) +
                       (transparent ? ", transparent colour" : ""));
          ExpectMosaic(
              png, pixels, s.w, s.h,
              Bounds(s.maxWidth, s.maxHeight, static_cast<std::uint8_t>(threshold), transparent));
        }
      }
    }
  }
}

TEST(ShrunkPicture, HalvesRoundUp) {
  // Means of 0.5, 127.5 and 254.5.
  Pixels pixels{2, 1, {{0, 127, 254}, {1, 128, 255}}, {}};
  BmpPicture picture;
  LoadBytes(picture, Bytes(PngOf(pixels)), nullptr, Bounds(1, 0));
  ASSERT_EQ(picture.Width(), 1);
  EXPECT_EQ(PixelAt(picture, 0, 0), (PixelColor{1, 128, 255}));
  // Opacities 0 and 1 with the alphas kept at threshold 1: the mean alpha is 0.5, so 1.
  pixels.alphas = {0, 1};
  LoadBytes(picture, Bytes(PngOf(pixels)), nullptr, Bounds(1, 0, 1));
  ASSERT_FALSE(picture.HasAlpha());
  EXPECT_EQ(PixelAt(picture, 0, 0), (PixelColor{1, 128, 255}));
}

TEST(ShrunkPicture, ExtremeRatios) {
  const struct {
    std::uint32_t width, height, maxWidth, maxHeight, w, h;
  } sizes[] = {
      {16384, 1, 1, 0, 1, 1},
      {1, 16384, 0, 1, 1, 1},
      {16384, 1, 3, 0, 3, 1},
      // Wide, and a side kept.
      {40000, 2, 3, 0, 3, 1},
      {40000, 2, 39999, 0, 39999, 2},
  };
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    const Pixels pixels = Made(s.width, s.height, true, s.width + s.height);
    const std::string png = PngOf(pixels);
    ExpectMosaic(png, pixels, s.w, s.h, Bounds(s.maxWidth, s.maxHeight));
    ExpectMosaic(png, pixels, s.w, s.h, Bounds(s.maxWidth, s.maxHeight, 128, PixelColor{1, 2, 0}));
  }
}

TEST(ShrunkPicture, MosaicPixelOfNoWeightGivesNoLine) {
  // The right half all of the transparent colour, or all of alpha 0.
  Pixels pixels = Made(4, 2, true, 7);
  const PixelColor key{9, 9, 9};
  for (const std::uint32_t x : {2u, 3u}) {
    for (const std::uint32_t y : {0u, 1u}) {
      pixels.colors[y * 4 + x] = key;
      pixels.alphas[y * 4 + x] = 0;
    }
  }
  for (const PictureOptions& options : {Bounds(2, 0, 0, key), Bounds(2, 0, 1)}) {
    BmpPicture picture;
    LoadBytes(picture, Bytes(PngOf(pixels)), nullptr, options);
    ASSERT_EQ(picture.Width(), 2);
    ASSERT_TRUE(picture.HasAlpha());
    EXPECT_LT(picture.AlphaRow(0)[1], picture.AlphaThreshold());
    ExpectMosaic(PngOf(pixels), pixels, 2, 1, options);
  }
}

// A mosaic pixel that happens to have the transparent colour is kept: the colour counted
// before the shrink, as opacity 0.
TEST(ShrunkPicture, TransparentColourIsNotTestedAgain) {
  const Pixels pixels{2, 1, {{10, 20, 30}, {12, 20, 30}}, {}};
  BmpPicture picture;
  LoadBytes(picture, Bytes(PngOf(pixels)), nullptr, Bounds(1, 0, 0, PixelColor{11, 20, 30}));
  EXPECT_TRUE(picture.Shrunk());
  EXPECT_FALSE(picture.HasAlpha());
  EXPECT_EQ(PixelAt(picture, 0, 0), (PixelColor{11, 20, 30}));
}

TEST(ShrunkPicture, BmpHasNoAlpha) {
  // A 32-bit BMP picture whose fourth bytes are 0: no alpha, whatever the threshold.
  bmp_test::Info info;
  info.width = 2;
  info.height = 1;
  info.bitCount = 32;
  const std::string file = bmp_test::File(info, "", std::string("\x02\x04\x06\0\x04\x08\x0A\0", 8));
  BmpPicture picture;
  LoadBytes(picture, Bytes(file), nullptr, Bounds(1, 0, 255));
  ASSERT_EQ(picture.Width(), 1);
  EXPECT_FALSE(picture.HasAlpha());
  EXPECT_EQ(PixelAt(picture, 0, 0), (PixelColor{8, 6, 3}));
  // A 24-bit picture.
  const Pixels pixels = Made(7, 5, false, 3);
  std::vector<std::vector<bmp_test::Rgb>> rows(5);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 7; ++x) {
      const PixelColor c = pixels.Color(x, y);
      rows[y].push_back({c.red, c.green, c.blue});
    }
  }
  ExpectMosaic(bmp_test::Bmp24(rows), pixels, 3, 2, Bounds(3, 0, 128, PixelColor{128, 1, 0}));
}

// Without bounds, or within them, the picture is the one loaded as before.
TEST(ShrunkPicture, PictureThatFitsIsAsLoaded) {
  const Pixels pixels = Made(5, 4, true, 11);
  const std::string png = PngOf(pixels);
  for (const PictureOptions& options :
       {Bounds(0, 0, 128), Bounds(5, 4, 128), Bounds(100, 0, 128)}) {
    BmpPicture picture;
    LoadBytes(picture, Bytes(png), nullptr, options);
    EXPECT_FALSE(picture.Shrunk());
    ASSERT_EQ(picture.Width(), 5);
    ASSERT_EQ(picture.Height(), 4);
    EXPECT_EQ(picture.AlphaThreshold(), 128);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(PixelAt(picture, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)),
                  pixels.Color(x, y));
        EXPECT_EQ(picture.AlphaRow(static_cast<std::int32_t>(y))[x], pixels.Alpha(x, y));
      }
    }
  }
}

// The pixels of a picture loaded without bounds.
Pixels PixelsOf(const BmpPicture& picture) {
  Pixels pixels{static_cast<std::uint32_t>(picture.Width()),
                static_cast<std::uint32_t>(picture.Height()),
                {},
                {}};
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    for (std::int32_t x = 0; x < picture.Width(); ++x)
      pixels.colors.push_back(PixelAt(picture, x, y));
  }
  return pixels;
}

// Rows that come from the top are shrunk as they are decoded (a JPEG picture's without being
// held, a PNG or GIF picture's while they are), to the mosaic of the picture's pixels; rows
// that come otherwise (interlaced, WebP) once decoded.
TEST(ShrunkPicture, RowsShrunkAsTheyAreDecoded) {
  for (const char* name :
       {"baseline-420.jpg", "progressive.jpg", "grey.jpg", "rgb.jpg", "restart.jpg", "rgb-key.png",
        "transparent.gif", "framed.gif", "interlaced.gif", "lossy.webp", "alpha.webp"}) {
    const std::string file_name(name);
    if ((!MOZAIKATOR_WITH_JPEG && file_name.ends_with(".jpg")) ||
        (!MOZAIKATOR_WITH_GIF && file_name.ends_with(".gif")) ||
        (!MOZAIKATOR_WITH_WEBP && file_name.ends_with(".webp"))) {
      continue;
    }
    SCOPED_TRACE(name);
    const std::string file = format_test::Fixture(name);
    BmpPicture whole;
    LoadBytes(whole, Bytes(file));
    const Pixels pixels = PixelsOf(whole);
    for (PictureOptions options :
         {Bounds(5, 0), Bounds(0, 4), Bounds(1, 1), Bounds(6, 0, 0, pixels.Color(0, 0))}) {
      for (const bool upright : {false, true}) {
        options.applyOrientation = upright;
        const PictureSize size =
            MosaicSize(pixels.width, pixels.height, options.maxWidth, options.maxHeight);
        // Pictures that fit are as loaded (PictureThatFitsIsAsLoaded).
        if (size == PictureSize{pixels.width, pixels.height}) continue;
        ExpectMosaic(file, pixels, size.width, size.height, options);
      }
    }
  }
}

// The rows of a picture that is shrunk are not the script's: they never arrive, while those of
// the same picture within the bounds do (decoded from the top, no alphas kept).
TEST(ShrunkPicture, RowsNeverArrive) {
  const Pixels pixels = Made(6, 4, false, 5);
  const testing::ScratchDirectory dir;
  testing::WriteFile(dir / "obraz.png", PngOf(pixels));
  const struct {
    PictureOptions options;
    bool arrive;
  } cases[] = {
      {Bounds(0, 0), true},
      {Bounds(6, 4), true},
      {Bounds(5, 0), false},
      {Bounds(0, 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.options.maxWidth) + " x " + std::to_string(c.options.maxHeight));
    BmpPicture picture;
    RowArrival arrival;
    picture.Load(dir / "obraz.png", &arrival, c.options);
    EXPECT_EQ(arrival.Begun(), c.arrive);
    EXPECT_EQ(picture.Shrunk(), !c.arrive);
  }
  // Turned upright, a 6 x 4 picture may be 4 x 6.
  PictureOptions upright = Bounds(6, 5);
  upright.applyOrientation = true;
  BmpPicture picture;
  RowArrival arrival;
  picture.Load(dir / "obraz.png", &arrival, upright);
  EXPECT_FALSE(arrival.Begun());
}

}  // namespace
}  // namespace mozaikator
