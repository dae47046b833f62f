// The TIFF reader, where the build reads TIFF: against the pixels libtiff's own tiff2rgba
// gives for the same files (tests/fixtures/formats/make_tiff.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/picture_file.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_testing.h"
#include "picture_file_test.h"
#include "platform/failure.h"
#include "support/format_fixtures.h"
#include "support/tiff_bytes.h"

#if MOZAIKATOR_WITH_TIFF

namespace mozaikator {
namespace {

using format_test::Fixture;
using format_test::PnmRows;

// Tests load a file through the base fixture into picture_ and then compare that picture with
// expected rows, so ExpectRows needs a Load before it. Header and format checks work on the bytes
// alone and never touch picture_.
class TiffTest : public bmp_test::PictureFileTest {
 protected:
  // The picture has exactly the pixels of `rows` (from the top).
  void ExpectRows(const std::vector<std::vector<PixelColor>>& rows) {
    // An empty expectation has no front() to take the width from, so it must fail here. ASSERT
    // leaves only this helper: the calling test goes on.
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(picture_.Height(), static_cast<std::int32_t>(rows.size()));
    ASSERT_EQ(picture_.Width(), static_cast<std::int32_t>(rows.front().size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
      for (std::size_t x = 0; x < rows[y].size(); ++x) {
        const PixelColor got =
            PixelAt(picture_, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        // Stops at the first wrong pixel instead of reporting each one. The channels become int
        // because a byte-sized channel would print as a character.
        ASSERT_EQ(got, rows[y][x]) << "pixel " << x << ", " << y << ": " << int{got.red} << ","
                                   << int{got.green} << "," << int{got.blue};
      }
    }
  }

  // `name` only labels the trace; `message` is the whole text the failure must carry.
  struct Refused {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // Each file fails to load with its message (EInvalidGraphic), from a file and from memory,
  // and leaves the picture loaded before.
  void ExpectRefused(const std::vector<Refused>& files) {
    for (const Refused& file : files) {
      SCOPED_TRACE(file.name);
      // Loaded anew for each file, so that every case starts from a known 1 x 1 picture and a
      // failed load that touched it would show below.
      Load(bmp_test::Bmp24({{{1, 2, 3}}}));
      ExpectFailure(file.bytes, FailureClass::EInvalidGraphic, file.message);
      // Must hold before the pixel is read: a changed picture might not have the expected size.
      ASSERT_EQ(picture_.Width(), 1);
      EXPECT_EQ(PixelAt(picture_, 0, 0), (PixelColor{1, 2, 3}));
    }
  }
};

// The header of a TIFF file in memory.
PictureHeader HeaderOf(const std::string& bytes) {
  // Passes a pointer into `bytes` with its length, so zero bytes inside the file do not end it. A
  // temporary such as Fixture(...) lives until the call has returned.
  return HeaderOfBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// rgb-strips.tif (little-endian, uncompressed, strips of 4 rows) with its Orientation tag,
// which tiffset put in, set to `value`.
std::string WithOrientation(std::uint16_t value) {
  std::string bytes = Fixture("orientation6.tif");
  // The tag's entry: tag 274, type SHORT, count 1, the value in the first two bytes.
  const std::string entry("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00", 10);
  // The search relies on the fixture holding the value 6. The explicit length of 10 above matters
  // too: without it the pattern would end at its first zero, after three bytes.
  const std::size_t at = bytes.find(entry);
  EXPECT_NE(at, std::string::npos);
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value.
  // Going on would wrap npos + 8 round to index 7 and overwrite the file's header.
  if (at == std::string::npos) return bytes;
  // Low byte first, as the file is little-endian: 6 is stored as 06 00, and 0xFFFF fills both
  // bytes.
  bytes[at + 8] = static_cast<char>(value & 0xFF);
  bytes[at + 9] = static_cast<char>(value >> 8);
  return bytes;
}

TEST_F(TiffTest, EveryKindGivesTiff2rgbasPixels) {
  for (const char* name :
       {"rgb-strips.tif", "rgb-lzw.tif", "rgb-packbits.tif", "rgb-deflate-tiles.tif",
        "rgb-jpeg.tif", "rgb-planar.tif", "rgb-big-endian.tif", "rgb-bigtiff.tif", "grey8.tif",
        "bilevel.tif", "palette8.tif", "cmyk.tif", "grey16.tif", "rgb16.tif"}) {
    SCOPED_TRACE(name);
    Load(Fixture(name), "picture.tif");
    // The expected pixels are in a fixture named after the whole file name: rgb-lzw.tif is checked
    // against rgb-lzw.tif.ppm. Grey, bilevel and palette files are compared as colours too.
    ExpectRows(PnmRows(Fixture(std::string(name) + ".ppm")));
  }
}

TEST_F(TiffTest, KnownByItsByteOrderAndVersion) {
  // The version is 42 ('*') or, for BigTIFF, 43 ('+'), stored in the byte order that II or MM
  // announces. Starts that break this rule are expected to come out as BMP. Lengths are given
  // because the strings contain zeros.
  const struct {
    const char* name;
    std::string bytes;
    const char* format;
  } cases[] = {
      {"little-endian", std::string("II*\0\x08\0\0\0", 8), "TIFF"},
      {"big-endian", std::string("MM\0*\0\0\0\x08", 8), "TIFF"},
      {"BigTIFF little-endian", std::string("II+\0\x08\0\0\0", 8), "TIFF"},
      {"BigTIFF big-endian", std::string("MM\0+\0\x08\0\0", 8), "TIFF"},
      {"byte order and version of the other", std::string("II\0*\0\0\0\x08", 8), "BMP"},
      {"version 41", std::string("II)\0\x08\0\0\0", 8), "BMP"},
      {"no version", "II", "BMP"},
      {"mixed byte order", std::string("IM*\0\x08\0\0\0", 8), "BMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* start = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    // Hands over no more than the longest signature and no more than there is: "II" gives just two
    // bytes.
    EXPECT_EQ(FormatOfStart({start, std::min(c.bytes.size(), kLongestSignature)}).name, c.format);
  }
}

TEST_F(TiffTest, RowsAsStoredWithTheirOrientationReported) {
  const auto stored = PnmRows(Fixture("rgb-strips.tif.ppm"));
  // Values 1 to 8 are reported as they stand; 0, 9 and 0xFFFF lie outside that range and are
  // reported as 1. `tag` has 16 bits so that 0xFFFF can be written into the file.
  const struct {
    std::uint16_t tag;
    std::uint8_t reported;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},     {6, 6},
               {7, 7}, {8, 8}, {0, 1}, {9, 1}, {0xFFFF, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string bytes = WithOrientation(c.tag);
    EXPECT_EQ(int{HeaderOf(bytes).orientation}, int{c.reported});
    Load(bytes, "picture.tif");
    // The same rows for every tag: the orientation is only reported, and the loaded pixels are
    // neither turned nor mirrored.
    ExpectRows(stored);
  }
  EXPECT_EQ(int{HeaderOf(Fixture("rgb-lzw.tif")).orientation}, 1);  // no tag
}

TEST_F(TiffTest, HeaderTellsTheSizeRowOrderAndTransparency) {
  const struct {
    const char* name;
    bool transparency;
  } cases[] = {{"rgb-lzw.tif", false},
               {"rgb-deflate-tiles.tif", false},
               {"rgba-unassociated.tif", true},
               {"rgba-associated.tif", true},
               {"grey-alpha.tif", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureHeader header = HeaderOf(Fixture(c.name));
    // Every fixture in the table is 21 x 13; as the sides differ, a swapped width and height would
    // be noticed.
    EXPECT_EQ(header.width, 21u);
    EXPECT_EQ(header.height, 13u);
    EXPECT_EQ(header.rowOrder, RowOrder::kTopDown);
    EXPECT_EQ(header.transparency, c.transparency);
  }
}

TEST_F(TiffTest, DamagedOrUnreadableFilesAreRefusedInLibtiffsWords) {
  // The source of two damaged files. The LZW case keeps the 8 header bytes and overwrites the next
  // 40 with 0xFF, so the length and all later offsets stay the same and only the data is wrong.
  const std::string sound = Fixture("rgb-lzw.tif");
  using tiff_test::File;
  using tiff_test::OneStrip;
  // The last two cases reach different limits. 4194304 x 1 is too wide, whereas 65536 is well
  // under the width limit of 2097152, but 65536 x 65536 makes 4294967296 pixels, more than the
  // 268435456 allowed.
  ExpectRefused({
      {"header alone", std::string("II*\0", 4), "TIFF image is not valid: Cannot read TIFF header"},
      {"directory past the end", std::string("II*\0\x00\x10\0\0", 8),
       "TIFF image is not valid: Can not read TIFF directory count"},
      {"directory cut off", sound.substr(0, 200),
       "TIFF image is not valid: Can not read TIFF directory count"},
      {"LZW data damaged", sound.substr(0, 8) + std::string(40, '\xFF') + sound.substr(48),
       "TIFF image is not valid: Using code not yet in table"},
      {"RGB strip past the end", File(OneStrip(4, 2, 8, 1, 24, 3)),
       "TIFF image is not valid: Read error at scanline 4294967295; got 0 bytes, expected 24"},
      {"32-bit samples", File(OneStrip(4, 2, 32, 1, 32), std::string(32, '\0')),
       "TIFF image is not valid: Sorry, can not handle images with 32-bit samples"},
      {"strip past the end", File(OneStrip(4, 2, 8, 1, 8)),
       "TIFF image is not valid: Read error at scanline 4294967295; got 0 bytes, expected 8"},
      {"4194304 x 1", File(OneStrip(4194304, 1, 8, 1, 4194304)),
       "TIFF image is wider than 2097152 pixels"},
      {"65536 x 65536", File(OneStrip(65536, 65536, 8, 1, 0xFFFFFFFF)),
       "TIFF image has more than 268435456 pixels"},
  });
}

}  // namespace
}  // namespace mozaikator

#endif  // MOZAIKATOR_WITH_TIFF
