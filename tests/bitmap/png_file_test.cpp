/*
 * Builds PNG files in memory, loads them and checks that the picture answers the colours worked
 * out from the raw samples. A sound case runs from TestImage through png_test::File to LoadFile,
 * and ExpectPixels then compares picture_ with what ExpectedPixel computes without the decoder. A
 * refused case goes through ExpectLoadFailure, which first loads a known picture so that it can
 * tell whether the failed load disturbed it. Both ways share the fixture's picture_, which holds
 * the last successful load, so expectations must follow the load they belong to. Files are also
 * put together chunk by chunk where order, checksums or lengths are the point of the test.
 */
#include "bitmap/png_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/picture_testing.h"
#include "bitmap/picture_file_testing.h"
#include "picture_file_test.h"
#include "platform/failure.h"
#include "support/png_bytes.h"

namespace mozaikator {
namespace {

using bmp_test::kBlack;
using bmp_test::PictureFileTest;
using png_test::Be32;
using png_test::Chunk;
using png_test::Image;

// The 8-bit value a sample of `depth` bits stands for, worked out as a fraction of the
// sample's full scale rounded to the nearest.
std::uint8_t Expected8(std::uint32_t sample, unsigned depth) {
  // A depth of 4 has a full scale of 15, so sample 7 gives 7 * 255 / 15 = 119. At 16 bits the full
  // scale is 65535, and sample 0x0081 gives 129 * 255 / 65535, about 0.502, which rounds to 1.
  // Floating point keeps this sum independent of whatever integer arithmetic the decoder uses.
  const double fullScale = std::pow(2.0, depth) - 1;
  return static_cast<std::uint8_t>(std::lround(sample * 255.0 / fullScale));
}

// A palette of `count` entries that differ in every channel.
std::vector<PixelColor> PaletteOf(std::uint32_t count) {
  std::vector<PixelColor> palette;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The casts wrap modulo 256, and since 7 and 31 are odd, no channel repeats a value within 256
    // entries. Entry 1 is (10, 254, 31). Green reaches 0 only at entry 255, so a palette of up to
    // 255 entries holds no black, and black in a result can only mean an index past the palette.
    palette.push_back(PixelColor{static_cast<std::uint8_t>(i * 7 + 3),
                                 static_cast<std::uint8_t>(255 - i),
                                 static_cast<std::uint8_t>(i * 31)});
  }
  return palette;
}

// Entries are written as three bytes in the order red, green, blue, with no count: the chunk's
// length divided by three tells how many there are.
std::string PlteChunk(const std::vector<PixelColor>& palette) {
  std::string data;
  for (const PixelColor& c : palette)
    data += std::string{static_cast<char>(c.red), static_cast<char>(c.green),
                        static_cast<char>(c.blue)};
  return Chunk("PLTE", data);
}

// An image of every sample value in a scrambled order: the first pixels hold 0 and the
// largest value, the others come from a fixed pseudo-random sequence.
Image TestImage(std::uint8_t colorType, std::uint8_t depth, bool interlaced,
                std::uint32_t width = 13, std::uint32_t height = 11) {
  Image image{.width = width,
              .height = height,
              .depth = depth,
              .colorType = colorType,
              .interlaced = interlaced};
  // For a palette image the draw runs one past the top index and is clamped further down: at depth
  // 8 it gives 0 to 256, and 256 becomes 255. The top index therefore comes up more often than the
  // others, which matters because ExpectDecoded leaves just that index without an entry.
  const std::uint32_t limit =
      colorType == 3 ? (1u << depth) : (1u << depth) - 1;  // palette: one index too many
  // The seed depends on colour type and depth alone, so a failing format fails with the same
  // samples on the next run, and two formats do not share one sequence. The unsigned arithmetic
  // below wraps modulo 2^32, which is well defined.
  std::uint32_t state = 12345u + colorType * 100u + depth;
  // A sample is counted per channel, not per pixel: 13 x 11 pixels of colour type 2 need 13 * 11 *
  // 3 = 429.
  const std::size_t count = std::size_t{width} * height * png_test::ChannelsOf(colorType);
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    // The low 8 bits are dropped because the low bits of such a generator repeat after short
    // cycles; without the shift, small depths would show a regular pattern.
    std::uint32_t value = (state >> 8) % (limit + 1);
    // The two fixed values are samples, not pixels. A 1 x 1 grey image has room for the 0 only,
    // while a 1 x 1 RGB image gets 0 in red and the largest value in green.
    if (i == 0) value = 0;
    if (i == 1) value = limit;
    image.samples.push_back(static_cast<std::uint16_t>(std::min(value, (1u << depth) - 1)));
  }
  return image;
}

// What pixel (x, y) must answer: grey as three equal channels, the palette entry (black past
// the palette), red, green, blue; alpha plays no part.
PixelColor ExpectedPixel(const Image& image, const std::vector<PixelColor>& palette,
                         std::uint32_t x, std::uint32_t y) {
  // Colour types 4 and 6 share the branches of 0 and 2, since their colour channels come first and
  // the alpha behind them is simply not asked for.
  switch (image.colorType) {
    case 3: {
      // The index is used as stored and not scaled to 8 bits, unlike a grey sample: index 3 of a
      // 2-bit image means entry 3, not 255.
      const std::uint16_t index = image.Sample(x, y, 0);
      return index < palette.size() ? palette[index] : kBlack;
    }
    case 0:
    case 4: {
      const std::uint8_t grey = Expected8(image.Sample(x, y, 0), image.depth);
      return PixelColor{grey, grey, grey};
    }
    default:
      return PixelColor{Expected8(image.Sample(x, y, 0), image.depth),
                        Expected8(image.Sample(x, y, 1), image.depth),
                        Expected8(image.Sample(x, y, 2), image.depth)};
  }
}

// Adds PNG expectations to the shared fixture. The helpers stack: ExpectDecoded uses LoadFile and
// ExpectPixels, and ExpectInvalidPng uses ExpectLoadFailure, which relies on the base class's
// ExpectFailure.
class PngPictureTest : public PictureFileTest {
 protected:
  void LoadPath(BmpPicture& picture, const std::string& path) override { picture.Load(path); }
  void LoadMemory(BmpPicture& picture, std::span<const std::uint8_t> bytes) override {
    LoadBytes(picture, bytes);
  }

  // Going through Load decodes the bytes twice, from a file and from memory, and compares the two
  // pictures, so a sound case here covers both ways in. The checks that follow look at the one
  // loaded from the file.
  void LoadFile(const std::string& bytes, const std::string& name = "picture.png") {
    Load(bytes, name);
  }

  // Reads each pixel in two ways, singly and as part of a whole row, so that the two paths are
  // held to the same expectation. A failed ASSERT leaves only this helper; the calling test goes
  // on with its next case. The palette matters for colour type 3 alone and may be left out
  // otherwise.
  void ExpectPixels(const Image& image, const std::vector<PixelColor>& palette = {}) {
    ASSERT_EQ(picture_.Width(), static_cast<std::int32_t>(image.width));
    ASSERT_EQ(picture_.Height(), static_cast<std::int32_t>(image.height));
    std::vector<PixelColor> row(image.width);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      RowAt(picture_, 0, static_cast<std::int32_t>(y), row);
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const PixelColor expected = ExpectedPixel(image, palette, x, y);
        const PixelColor got =
            PixelAt(picture_, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        ASSERT_EQ(got, expected) << "pixel " << x << ", " << y << ": " << int{got.red} << ","
                                 << int{got.green} << "," << int{got.blue};
        ASSERT_EQ(row[x], expected) << "row read, pixel " << x << ", " << y;
      }
    }
  }

  // The picture of `image` loads with the expected pixels; a palette image gets a palette one
  // entry short of its depth's range, so that its last index answers black.
  void ExpectDecoded(Image image) {
    // Depth 1 gives one entry and depth 8 gives 255. The cap at 8 keeps the 16-bit formats, which
    // have no use for the palette, from building 65535 entries.
    const std::vector<PixelColor> palette =
        PaletteOf((1u << std::min<unsigned>(image.depth, 8)) - 1);
    // The image was taken by value, so adding the chunk does not touch the caller's copy. Other
    // colour types get no PLTE, and ExpectedPixel ignores the palette for them.
    if (image.colorType == 3) image.beforeImage = PlteChunk(palette);
    LoadFile(png_test::File(image));
    ExpectPixels(image, palette);
  }

  // The load fails with `message` and the picture loaded before stays as it was.
  void ExpectLoadFailure(const std::string& bytes, FailureClass failureClass,
                         const std::string& message) {
    // The known picture has a file name of its own; ExpectFailure writes the bad bytes under the
    // default name picture.bmp. Both failing loads, from file and from memory, go into picture_,
    // so the checks after them cover both.
    LoadFile(png_test::FourColorPng(), "known.png");
    ExpectFailure(bytes, failureClass, message);
    ASSERT_EQ(picture_.Width(), 2);
    ASSERT_EQ(picture_.Height(), 2);
    // The size alone could not tell a half-replaced picture from an untouched one, so a pixel is
    // checked too: the lower left one of the known picture is blue.
    EXPECT_EQ(PixelAt(picture_, 0, 1), (PixelColor{0, 0, 255}));
  }
  // Adds the prefix that the PNG reader's damage messages share. Refusals worded differently, such
  // as those for size limits or from the BMP reader, have to call ExpectLoadFailure directly.
  void ExpectInvalidPng(const std::string& bytes, const std::string& reason) {
    ExpectLoadFailure(bytes, FailureClass::EInvalidGraphic, "PNG image is not valid: " + reason);
  }
};

// Colour type and bit depth as the PNG header numbers them: 0 grey, 2 RGB, 3 palette, 4 grey with
// alpha, 6 RGB with alpha. The depth is per sample, so {6, 16} takes 8 bytes a pixel.
struct Format {
  std::uint8_t colorType;
  std::uint8_t depth;
};

TEST_F(PngPictureTest, EveryColorTypeAndDepthInterlacedOrNot) {
  // These 15 pairs are all the combinations the PNG standard allows. With two interlace settings
  // and three sizes they make 90 images.
  const Format formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const Format& format : formats) {
    for (const bool interlaced : {false, true}) {
      // Sizes that leave Adam7 passes empty or partial, and rows that end inside a byte.
      for (const auto& [width, height] :
           {std::pair{13u, 11u}, std::pair{1u, 1u}, std::pair{3u, 9u}}) {
        // Adam7's second pass starts at column 4, so it is empty for the width 3, and a 1 x 1
        // image has a pixel in the first pass only. A row of 13 one-bit pixels fills one byte and
        // 5 bits of the next.
        SCOPED_TRACE("colour type " + std::to_string(format.colorType) + ", depth " +
                     std::to_string(format.depth) + (interlaced ? ", interlaced" : "") + ", " +
                     std::to_string(width) + " x " + std::to_string(height));
        ExpectDecoded(TestImage(format.colorType, format.depth, interlaced, width, height));
      }
    }
  }
}

TEST_F(PngPictureTest, PaletteAndGreyPicturesAreHeldAtTheirOwnDepth) {
  // Their samples are kept as indexes of their own size (1, 2, 4, 8 bits), interlaced or not;
  // 16-bit grey and the other colour types as red, green and blue bytes.
  const struct {
    Format format;
    bool indexed;
  } cases[] = {{{0, 1}, true},   {{0, 2}, true},  {{0, 4}, true},  {{0, 8}, true},
               {{3, 1}, true},   {{3, 2}, true},  {{3, 4}, true},  {{3, 8}, true},
               {{0, 16}, false}, {{2, 8}, false}, {{4, 8}, false}, {{6, 8}, false}};
  for (const auto& c : cases) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE("colour type " + std::to_string(c.format.colorType) + ", depth " +
                   std::to_string(c.format.depth) + (interlaced ? ", interlaced" : ""));
      // Wide enough for indexes read a whole byte at a time, and for some left over.
      ExpectDecoded(TestImage(c.format.colorType, c.format.depth, interlaced, 45, 7));
      // The pointer form of dynamic_cast gives null for another row type instead of throwing, so
      // both answers can be compared. At a width of 45, one-bit rows are 5 whole bytes and 5
      // pixels over, and four-bit rows 22 bytes and one pixel over.
      EXPECT_EQ(dynamic_cast<const IndexedRows*>(&picture_.Rows()) != nullptr, c.indexed);
    }
  }
}

// Every filter type undone for every pixel size (1 to 8 bytes, and pixels smaller than a
// byte), on rows long enough for the decoder's wide loops and their leftover bytes.
TEST_F(PngPictureTest, EveryFilterTypeForEveryPixelSize) {
  // PNG filters look back by one whole pixel, or by one byte when a pixel is smaller. The list
  // covers steps of 1, 2, 3, 4, 6 and 8 bytes: {2, 8} steps by 3 and {6, 16} by 8.
  const Format formats[] = {{0, 2}, {0, 8},  {4, 8},  {0, 16}, {2, 8},
                            {6, 8}, {4, 16}, {2, 16}, {6, 16}, {3, 8}};
  for (const Format& format : formats) {
    // 0 to 4 are PNG's filter types None, Sub, Up, Average and Paeth. The constant is turned into
    // int because a braced list in a range-for must have a single element type.
    for (const int filter : {0, 1, 2, 3, 4, int{Image::kEveryFilter}}) {
      for (const bool interlaced : {false, true}) {
        SCOPED_TRACE("colour type " + std::to_string(format.colorType) + ", depth " +
                     std::to_string(format.depth) + ", filter " + std::to_string(filter) +
                     (interlaced ? ", interlaced" : ""));
        Image image = TestImage(format.colorType, format.depth, interlaced, 41, 7);
        image.filter = static_cast<std::uint8_t>(filter);
        ExpectDecoded(image);
      }
    }
  }
}

TEST_F(PngPictureTest, SixteenBitSamplesGiveTheNearestEightBitValue) {
  // Scaling by 255 / 65535 is dividing by 257, and the cases sit on both sides of the halfway
  // points: 0x0080 is 128 / 257, about 0.498, and gives 0, while 0x0081 gives 1. Keeping only the
  // high byte would fail here: 0xFF7E is about 254.498 and must give 254, not 255.
  const struct {
    std::uint16_t sample;
    std::uint8_t value;
  } cases[] = {{0, 0},        {0x0080, 0},   {0x0081, 1},   {0x00FF, 1},   {0x0101, 1},
               {0x7FFF, 127}, {0x8000, 128}, {0x8080, 128}, {0xFEFF, 254}, {0xFF7E, 254},
               {0xFF7F, 255}, {0xFF80, 255}, {0xFFFF, 255}};
  // One row with a pixel for each case, so case i is read back at x = i.
  Image image{.width = static_cast<std::uint32_t>(std::size(cases)),
              .height = 1,
              .depth = 16,
              .colorType = 0};
  for (const auto& c : cases) image.samples.push_back(c.sample);
  LoadFile(png_test::File(image));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(PixelAt(picture_, static_cast<std::int32_t>(i), 0),
              (PixelColor{cases[i].value, cases[i].value, cases[i].value}))
        << "sample " << cases[i].sample;
  }
}

TEST_F(PngPictureTest, SmallGreySamplesScaleExactly) {
  // The full scales 1, 3 and 15 divide 255 evenly, so the factors are 255, 85 and 17 and nothing
  // is rounded: 8 at depth 4 gives 8 * 17 = 136. The expected values are written out instead of
  // computed, which also makes them a check on Expected8.
  const struct {
    std::uint8_t depth;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> values;
  } cases[] = {{1, {0, 1}, {0, 255}},
               {2, {0, 1, 2, 3}, {0, 85, 170, 255}},
               {4, {0, 1, 7, 8, 15}, {0, 17, 119, 136, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.depth});
    Image image{.width = static_cast<std::uint32_t>(c.samples.size()),
                .height = 1,
                .depth = c.depth,
                .colorType = 0};
    image.samples = c.samples;
    LoadFile(png_test::File(image));
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(PixelAt(picture_, static_cast<std::int32_t>(i), 0),
                (PixelColor{c.values[i], c.values[i], c.values[i]}));
    }
  }
}

TEST_F(PngPictureTest, AncillaryChunksChangeNoSample) {
  // Transparency, gamma, significant bits, chromaticities, sRGB, a colour profile, a
  // background and text: the samples stay exactly as stored.
  const std::string profile = std::string("icc\0\0", 5) + png_test::Zlib(std::string(200, 'p'));
  // The chunks are chosen so that applying them would show. For 16-bit grey, tRNS names 0xFFFF,
  // which TestImage puts in its second sample; sBIT claims fewer significant bits than the samples
  // have. Be32(5).substr(2) keeps the low two bytes, since tRNS and bKGD store a grey value in 16
  // bits.
  const std::string common = Chunk("gAMA", Be32(100000)) + Chunk("cHRM", std::string(32, '\x01')) +
                             Chunk("tEXt", std::string("Comment\0ahoj", 12)) +
                             Chunk("pHYs", std::string(9, '\x01'));
  const struct {
    Format format;
    std::string chunks;
  } cases[] = {
      {{0, 4},
       common + Chunk("sBIT", "\x03") + Chunk("tRNS", Be32(5).substr(2)) +
           Chunk("bKGD", Be32(2).substr(2))},
      {{0, 16}, Chunk("iCCP", profile) + Chunk("tRNS", Be32(0xFFFF).substr(2))},
      {{2, 8},
       common + Chunk("sRGB", std::string(1, '\0')) + Chunk("sBIT", "\x05\x06\x05") +
           Chunk("tRNS", std::string(6, '\0'))},
      {{6, 16}, common + Chunk("sBIT", "\x0A\x0A\x0A\x0A")},
      {{4, 8}, common + Chunk("sBIT", "\x02\x02")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format.colorType) + "/" + std::to_string(c.format.depth));
    Image image = TestImage(c.format.colorType, c.format.depth, false);
    image.beforeImage = c.chunks;
    LoadFile(png_test::File(image));
    // The expectation comes from the samples alone and knows nothing of the added chunks, so a
    // changed pixel fails here.
    ExpectPixels(image);
  }
  // A palette picture with a tRNS chunk that makes every entry transparent.
  Image image = TestImage(3, 8, true);
  // With 255 entries index 255 stays outside the palette, so the picture must show both the
  // entries' own colours, despite their alpha of 0, and black for that index.
  const std::vector<PixelColor> palette = PaletteOf(255);
  image.beforeImage = PlteChunk(palette) + Chunk("tRNS", std::string(255, '\0'));
  LoadFile(png_test::File(image));
  ExpectPixels(image, palette);
}

// No ancillary chunk is read: damaged, malformed, misplaced or huge, none refuses a picture
// whose image data is sound.
TEST_F(PngPictureTest, AncillaryChunksAreNeverRead) {
  const Image image = TestImage(2, 8, false);
  const Image palette = TestImage(3, 8, false);
  // A chunk ends with its CRC, so flipping a bit of the last byte spoils the checksum and leaves
  // length, type and data sound. The chunk is taken by value and the changed copy returned.
  auto badCrc = [](std::string chunk) {
    chunk.back() = static_cast<char>(chunk.back() ^ 1);
    return chunk;
  };
  // The length is given because the string holds zero bytes, at the first of which a plain literal
  // would end. The parts are a profile name, its terminator, compression method 0 and the
  // compressed data.
  const std::string profile = std::string("icc\0\0", 5) + png_test::Zlib(std::string(200, 'p'));
  const struct {
    const char* name;
    std::string beforeImage;
    std::string afterImage;
  } cases[] = {
      {"tEXt with a bad CRC", badCrc(Chunk("tEXt", std::string("Comment\0ahoj", 12))), ""},
      {"iCCP with a bad CRC", badCrc(Chunk("iCCP", profile)), ""},
      {"tEXt with a bad CRC behind the image data", "",
       badCrc(Chunk("tEXt", std::string("Comment\0ahoj", 12)))},
      {"an empty eXIf", Chunk("eXIf", ""), ""},
      {"an eXIf that is not Exif", Chunk("eXIf", "ahoj"), ""},
      {"two eXIf", Chunk("eXIf", "MM\0*") + Chunk("eXIf", "MM\0*"), ""},
      {"17 MiB of zTXt text",
       Chunk("zTXt", std::string("Comment\0\0", 9) + png_test::Zlib(std::string(17u << 20, 't'))),
       ""},
      {"a zTXt whose text is not zlib", Chunk("zTXt", std::string("Comment\0\0xyz", 12)), ""},
      {"2000 text chunks",
       [] {
         std::string chunks;
         for (int i = 0; i < 2000; ++i) chunks += Chunk("tEXt", std::string("a\0b", 3));
         return chunks;
       }(),
       ""},
      {"gamma 0", Chunk("gAMA", Be32(0)), ""},
      {"gAMA twice", Chunk("gAMA", Be32(100000)) + Chunk("gAMA", Be32(100000)), ""},
      {"sRGB intent 9", Chunk("sRGB", "\x09"), ""},
      {"pHYs of 3 bytes", Chunk("pHYs", "abc"), ""},
      {"an empty tIME", Chunk("tIME", ""), ""},
      {"gAMA behind the image data", "", Chunk("gAMA", Be32(100000))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The chunks go into a copy, and the pixels are compared with the plain image, so one
    // expectation serves all cases.
    Image file = image;
    file.beforeImage = c.beforeImage;
    file.afterImage = c.afterImage;
    LoadFile(png_test::File(file));
    ExpectPixels(image);
  }
  // tRNS of a palette picture before its PLTE, and with more entries than the palette.
  Image file = palette;
  // One entry fewer than the second tRNS has alphas, and index 255 again answers black. The first
  // tRNS stands where no palette is known yet.
  const std::vector<PixelColor> colors = PaletteOf(255);
  file.beforeImage = Chunk("tRNS", std::string(3, '\0')) + PlteChunk(colors) +
                     Chunk("tRNS", std::string(256, '\0'));
  LoadFile(png_test::File(file));
  ExpectPixels(palette, colors);
}

TEST_F(PngPictureTest, ChosenByItsSignatureWhateverItsName) {
  // The name claims BMP and the content is PNG; the 2 x 2 picture can only come out if the content
  // decides.
  LoadFile(png_test::FourColorPng(), "obraz.bmp");
  EXPECT_EQ(picture_.Width(), 2);
  EXPECT_EQ(PixelAt(picture_, 1, 1), (PixelColor{255, 255, 255}));
  // A BMP file named .png goes to the BMP reader.
  LoadFile(bmp_test::File(bmp_test::Info{}, bmp_test::Bytes({1, 2, 3, 0})), "obraz.png");
  EXPECT_EQ(picture_.Width(), 1);
  // BMP stores blue first, so the bytes 1, 2, 3 come back as red 3, green 2, blue 1.
  EXPECT_EQ(PixelAt(picture_, 0, 0), (PixelColor{3, 2, 1}));
  // So does an empty file, which is an empty BMP picture.
  LoadFile("", "prazdny.png");
  EXPECT_EQ(picture_.Width(), 0);
  EXPECT_EQ(picture_.Height(), 0);
}

TEST_F(PngPictureTest, DamagedFilesAreRefused) {
  // 13 x 11 pixels of 3 bytes make rows of 39 bytes plus a filter byte, 440 bytes in all before
  // zlib. The case that keeps 100 of them thus stops in the third row.
  Image image = TestImage(2, 8, false);
  const std::string sound = png_test::File(image);
  // The parts are kept separate so that cases can reorder, repeat or cut them. Offsets follow from
  // their sizes: the signature is 8 bytes and IHDR 25 (length 4, type 4, data 13, CRC 4), so a cut
  // at 20 falls just behind the width.
  const std::string ihdr = png_test::Ihdr(image.width, image.height, 8, 2);
  const std::string idat = Chunk("IDAT", png_test::Zlib(png_test::ImageData(image)));
  const std::string iend = Chunk("IEND", "");
  const std::string sig = png_test::kSignature;
  // Changes one bit of a copy and keeps the length, so the fault is in the content and not a
  // missing byte.
  auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };
  std::string badZlib = png_test::Zlib(png_test::ImageData(image));
  badZlib[badZlib.size() - 1] = static_cast<char>(badZlib.back() ^ 1);  // the Adler-32 check
  std::string badStored = png_test::Zlib(png_test::ImageData(image));
  // The zlib header takes bytes 0 and 1, the block header byte 2 and the block's length bytes 3
  // and 4; bytes 5 and 6 hold the length's complement. After the change the two no longer agree.
  badStored[5] = static_cast<char>(badStored[5] ^ 1);  // a stored block's length check
  const Image palette = TestImage(3, 8, false);
  // Compressed once and cut at byte 200 by the split cases, which leaves rows unfinished in the
  // first part.
  const std::string idatData = png_test::Zlib(png_test::ImageData(image));

  // The reason pins which check speaks first. A leading gAMA of 4 bytes is refused for its size,
  // while a leading IDAT of 13 bytes, as long as a real IHDR, gets past that and is refused for
  // its type. A change in the order of checks shows up here as a different message.
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"CRC of IHDR", flipped(sound, sig.size() + ihdr.size() - 1), "invalid chunk checksum"},
      {"CRC of IDAT", flipped(sig + ihdr + idat + iend, sig.size() + ihdr.size() + idat.size() - 2),
       "invalid chunk checksum"},
      {"a pixel byte of IDAT (the zlib check finds it first)",
       flipped(sound, sig.size() + ihdr.size() + 40), "IDAT stream error"},
      {"cut inside IHDR", sound.substr(0, 20), "unexpected end of file"},
      {"cut inside IDAT", sound.substr(0, sig.size() + ihdr.size() + 40), "unexpected end of file"},
      {"cut before IEND", sig + ihdr + idat, "unexpected end of file"},
      {"cut inside IEND",
       (sig + ihdr + idat + iend).substr(0, sig.size() + ihdr.size() + idat.size() + 6),
       "unexpected end of file"},
      {"the signature alone", sig, "unexpected end of file"},
      {"too little image data",
       sig + ihdr + Chunk("IDAT", png_test::Zlib(png_test::ImageData(image).substr(0, 100))) + iend,
       "IDAT stream too short"},
      {"Adler-32 check", sig + ihdr + Chunk("IDAT", badZlib) + iend, "IDAT stream error"},
      {"stored block length", sig + ihdr + Chunk("IDAT", badStored) + iend, "IDAT stream error"},
      {"no zlib stream", sig + ihdr + Chunk("IDAT", std::string(50, '\xFF')) + iend,
       "IDAT stream error"},
      {"IHDR not first", sig + Chunk("gAMA", Be32(100000)) + ihdr + idat + iend,
       "invalid IHDR chunk size"},
      {"IDAT in place of IHDR", sig + Chunk("IDAT", std::string(13, '\0')) + ihdr + idat + iend,
       "missing IHDR chunk"},
      {"IEND before IDAT", sig + ihdr + iend + idat + iend, "invalid chunk position"},
      {"PLTE after IDAT", sig + ihdr + idat + PlteChunk(PaletteOf(4)) + iend,
       "PLTE chunk after the image data"},
      {"a second PLTE after IDAT",
       sig + png_test::Ihdr(13, 11, 8, 3) + PlteChunk(PaletteOf(255)) +
           Chunk("IDAT", png_test::Zlib(png_test::ImageData(palette))) + PlteChunk(PaletteOf(4)) +
           iend,
       "PLTE chunk after the image data"},
      {"IHDR twice", sig + ihdr + ihdr + idat + iend, "invalid chunk position"},
      {"IDAT, another chunk, IDAT",
       sig + ihdr + idat + Chunk("tEXt", std::string("a\0b", 3)) + idat + iend,
       "invalid chunk position"},
      // Rows still missing when the data is split: the split is the fault named, whatever
      // chunk splits it; rows missing with no more data behind are too little data.
      {"image data split by a text chunk",
       sig + ihdr + Chunk("IDAT", idatData.substr(0, 200)) + Chunk("tEXt", std::string("a\0b", 3)) +
           Chunk("IDAT", idatData.substr(200)) + iend,
       "invalid chunk position"},
      {"image data split by a second PLTE",
       sig + ihdr + Chunk("IDAT", idatData.substr(0, 200)) + PlteChunk(PaletteOf(4)) +
           Chunk("IDAT", idatData.substr(200)) + iend,
       "invalid chunk position"},
      {"too little image data, then a text chunk",
       sig + ihdr + Chunk("IDAT", idatData.substr(0, 200)) + Chunk("tEXt", std::string("a\0b", 3)) +
           iend,
       "IDAT stream too short"},
      {"an ancillary chunk cut short",
       sig + ihdr + idat + Chunk("tEXt", std::string(100, 'a')).substr(0, 50),
       "unexpected end of file"},
      {"width 2^31, beyond PNG's own range", sig + png_test::Ihdr(1u << 31, 1, 8, 2) + idat + iend,
       "invalid image width"},
      {"height 2^31", sig + png_test::Ihdr(1, 1u << 31, 8, 2) + idat + iend,
       "invalid image height"},
      {"palette picture without PLTE",
       sig + png_test::Ihdr(13, 11, 8, 3) +
           Chunk("IDAT", png_test::Zlib(png_test::ImageData(palette))) + iend,
       "missing PLTE for indexed image"},
      {"unknown critical chunk", sig + ihdr + Chunk("ABCD", "x") + idat + iend,
       "unknown critical chunk"},
      {"width 0", sig + png_test::Ihdr(0, 11, 8, 2) + idat + iend, "invalid image width"},
      {"height 0", sig + png_test::Ihdr(13, 0, 8, 2) + idat + iend, "invalid image height"},
      {"bit depth 3", sig + png_test::Ihdr(13, 11, 3, 0) + idat + iend, "invalid bit depth"},
      {"RGB of 4 bits", sig + png_test::Ihdr(13, 11, 4, 2) + idat + iend, "invalid bit depth"},
      {"colour type 5", sig + png_test::Ihdr(13, 11, 8, 5) + idat + iend, "invalid color type"},
      {"interlace method 2",
       sig + Chunk("IHDR", Be32(13) + Be32(11) + std::string("\x08\x02\x00\x00\x02", 5)) + idat +
           iend,
       "invalid interlace method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectInvalidPng(c.bytes, c.reason);
  }
}

TEST_F(PngPictureTest, DimensionsAboveTheLimitsAreRefusedFromTheHeader) {
  // Nothing but the header: the dimensions alone decide, before any pixel memory is taken.
  const std::string tail = Chunk("IDAT", png_test::Zlib("")) + Chunk("IEND", "");
  // The limits are 2^21 pixels of width and 2^28 in all. 16385 x 16384 is over by one column of
  // 16384 pixels. 2^21 x 2^8 has a permitted width but 2^29 pixels. 0x7FFFFFFF squared breaks both
  // limits, and the width is the one named.
  const struct {
    std::uint32_t width, height;
    std::string message;
  } cases[] = {
      {16385, 16384, "PNG image has more than 268435456 pixels"},
      {1, (1u << 28) + 1, "PNG image has more than 268435456 pixels"},
      {0x7FFFFFFF, 0x7FFFFFFF, "PNG image is wider than 2097152 pixels"},
      {(1u << 21) + 1, 1, "PNG image is wider than 2097152 pixels"},
      {1u << 21, 1u << 8, "PNG image has more than 268435456 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // The image data holds no rows, so a header let through would fail with another message than
    // the one expected. 16-bit RGB with alpha is the largest pixel PNG has.
    ExpectLoadFailure(png_test::kSignature + png_test::Ihdr(c.width, c.height, 16, 6) + tail,
                      FailureClass::EInvalidGraphic, c.message);
  }
  // At the limits a picture loads: 2097152 x 1 and 1 x 2 rows.
  for (const auto& [width, height] : {std::pair{1u << 21, 1u}, std::pair{1u, 2u}}) {
    // One bit a pixel keeps the widest row at 262144 bytes. That picture has more pixels than Load
    // compares between file and memory, so there only the sizes are matched.
    Image image{.width = width, .height = height, .depth = 1, .colorType = 0};
    image.samples.assign(std::size_t{width} * height, 1);
    LoadFile(png_test::File(image));
    EXPECT_EQ(picture_.Width(), static_cast<std::int32_t>(width));
    // The last pixel of the last row is the one a row cut short would miss; its sample 1 is full
    // scale at depth 1, hence white.
    EXPECT_EQ(PixelAt(picture_, static_cast<std::int32_t>(width - 1),
                      static_cast<std::int32_t>(height - 1)),
              (PixelColor{255, 255, 255}));
  }
}

TEST_F(PngPictureTest, DamagedSignatureGoesToTheBmpReader) {
  // Only the complete signature makes a file PNG; the BMP reader refuses the rest.
  std::string lineEnds = png_test::FourColorPng();
  // Byte 4 is the CR of the signature's CR LF pair. Removing it also moves all later bytes forward
  // by one.
  lineEnds.erase(4, 1);  // CR LF turned into LF by a text-mode transfer
  std::string lastByte = png_test::FourColorPng();
  // Byte 7 is the last of the 8 signature bytes, so a comparison that stopped early would still
  // take this file for PNG.
  lastByte[7] = 'X';
  for (const std::string& bytes : {lineEnds, lastByte}) {
    // The message tells which reader refused the file: the PNG reader's own would begin with "PNG
    // image".
    ExpectLoadFailure(bytes, FailureClass::EInvalidGraphic, "Bitmap image is not valid");
  }
  // Seven bytes do not fill a BMP file header either, so the BMP reader runs out of data and
  // reports a read error instead of an invalid picture.
  ExpectLoadFailure(png_test::kSignature.substr(0, 7), FailureClass::EReadError,
                    "Stream read error");
}

}  // namespace
}  // namespace mozaikator
