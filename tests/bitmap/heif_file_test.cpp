// The HEIF reader (HEIC and AVIF), where the build reads the format: against the pixels
// libheif's own heif-convert decodes from the same files (tests/fixtures/formats/make_heif.sh).
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bitmap/heif_hevc_decoder.h"
#include "bitmap/heif_layout.h"
#include "bitmap/picture_file.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_testing.h"
#include "picture_file_test.h"
#include "platform/failure.h"
#include "support/bmp_writer.h"
#include "support/format_fixtures.h"

namespace mozaikator {
namespace {

using format_test::Fixture;

std::span<const std::uint8_t> Bytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(HeifFormat, IsoMediaFilesGoToTheHeifReaderByTheirFtypBox) {
  const struct {
    const char* name;
    std::string bytes;
    const char* format;
  } cases[] = {
#if MOZAIKATOR_WITH_HEIF
    {"heic",
     std::string("\0\0\0\x18"
                 "ftypheic",
                 12),
     "HEIF"},
    {"avif",
     std::string("\0\0\0\x1C"
                 "ftypavif",
                 12),
     "HEIF"},
    {"any box size",
     std::string("\x12\x34\x56\x78"
                 "ftypisom",
                 12),
     "HEIF"},
#endif
    {"ftyp elsewhere", std::string("\0\0\0\0\0ftypheic", 12), "BMP"},
    {"moov first", std::string("\0\0\0\x18moovheic", 12), "BMP"},
    {"cut before ftyp",
     std::string("\0\0\0\x18"
                 "fty",
                 7),
     "BMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatOfStart(Bytes(c.bytes)).name, c.format);
  }
}

#if MOZAIKATOR_WITH_HEIF

// A fixture's NAME.rgba (format_fixtures.h), whole.
format_test::RgbaPicture ExpectedOf(const std::string& name) {
  format_test::RgbaPicture expected = format_test::RgbaOf(name);
  EXPECT_TRUE(expected.complete) << name;
  return expected;
}

PictureOptions Options(std::uint8_t alphaThreshold, bool upright) {
  PictureOptions options;
  options.alphaThreshold = alphaThreshold;
  options.applyOrientation = upright;
  return options;
}

// The picture has the colours of `expected`, and its alphas where `alphas`.
void ExpectPicture(const BmpPicture& picture, const format_test::RgbaPicture& expected,
                   bool alphas) {
  ASSERT_EQ(picture.Width(), expected.width);
  ASSERT_EQ(picture.Height(), expected.height);
  ASSERT_EQ(picture.HasAlpha(), alphas);
  for (std::int32_t y = 0; y < expected.height; ++y) {
    const std::uint8_t* alpha = alphas ? picture.AlphaRow(y) : nullptr;
    for (std::int32_t x = 0; x < expected.width; ++x) {
      const auto i = static_cast<std::size_t>(y * expected.width + x);
      ASSERT_EQ(PixelAt(picture, x, y), expected.colors[i]) << x << "," << y;
      if (alphas) {
        ASSERT_EQ(int{alpha[x]}, int{expected.alphas[i]}) << x << "," << y;
      }
    }
  }
}

void Load(BmpPicture& picture, const std::string& name, std::uint8_t alphaThreshold, bool upright) {
  LoadBytes(picture, Bytes(Fixture(name)), nullptr, Options(alphaThreshold, upright));
}

TEST(HeifFile, HeicAndAvifGiveHeifConvertsPixelsAndAlphas) {
  const struct {
    const char* name;
    bool alpha;
  } cases[] = {
      {"rgb.heic", false},
      {"alpha.heic", true},
      {"rows.heic", false},  // rows that libde265's worker threads decode in parallel
      {"depth10.heic", false},
      {"chroma444.heic", false},
      {"grey.heic", false},
      {"vui.heic", false},  // the colours' matrix and range from the bitstream
      {"rgb.avif", false},
      {"alpha.avif", true},
      {"depth10.avif", false},       // reduced to 8 bits by libheif
      {"premultiplied.avif", true},  // colours divided back by their alphas
      {"grid.avif", false},          // two tiles side by side
      {"grid.heic", false},          // two rows of two HEVC tiles
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const format_test::RgbaPicture expected = ExpectedOf(c.name);
    BmpPicture picture;
    Load(picture, c.name, 128, true);
    ExpectPicture(picture, expected, c.alpha);
    // With alpha ignored, the same colours and no alphas.
    BmpPicture withoutAlpha;
    Load(withoutAlpha, c.name, 0, true);
    ExpectPicture(withoutAlpha, expected, false);
  }
}

// HEVC images go to the program's decoder, which gives libde265 worker threads, one for each
// processor the process may run on (at most 8): on one and on several the pixels are
// heif-convert's, whose libheif decodes with one.  AV1 images stay libheif's.
TEST(HeifFile, HevcImagesAreDecodedWithAThreadForEachProcessor) {
  struct Case {
    const char* name;
    bool alpha;
    std::uint64_t hevcImages;  // the colours, and the alphas where there are
  };
  const Case cases[] = {{"rows.heic", false, 1},
                        {"alpha.heic", true, 2},
                        {"grid.heic", false, 4},  // its tiles, on one thread each
                        {"rgb.avif", false, 0}};
#ifdef __linux__
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<std::size_t> processors;
  for (std::size_t cpu = 0; cpu < std::size_t{CPU_SETSIZE}; ++cpu) {
    if (CPU_ISSET(cpu, &all)) processors.push_back(cpu);
  }
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, processors.size()}) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < std::min(count, processors.size()); ++i) {
      CPU_SET(processors[i], &some);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
#else
  for (const int count : {1}) {
#endif
    SCOPED_TRACE(count);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::uint64_t before = HevcImagesDecoded();
      BmpPicture picture;
      Load(picture, c.name, 128, true);
      EXPECT_EQ(HevcImagesDecoded() - before, c.hevcImages);
      ExpectPicture(picture, ExpectedOf(c.name), c.alpha);
    }
  }
#ifdef __linux__
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
#endif
}

TEST(HeifFile, TransformationsAppliedUprightElseThePixelsAsStored) {
  // turned.avif and cropped.avif hold the coded image of rgb.avif; upright, heif-convert's.
  const format_test::RgbaPicture stored = ExpectedOf("rgb.avif");
  for (const char* name : {"turned.avif", "cropped.avif"}) {
    SCOPED_TRACE(name);
    BmpPicture upright;
    Load(upright, name, 128, true);
    ExpectPicture(upright, ExpectedOf(name), false);
    BmpPicture asStored;
    Load(asStored, name, 128, false);
    ExpectPicture(asStored, stored, false);
  }
  // A quarter turn anticlockwise, then mirrored top to bottom: the stored top-left pixel is
  // the upright top-left one.
  BmpPicture upright;
  Load(upright, "turned.avif", 0, true);
  EXPECT_EQ(upright.Width(), 13);
  EXPECT_EQ(upright.Height(), 21);
  EXPECT_EQ(PixelAt(upright, 0, 0), stored.colors[0]);
  EXPECT_EQ(PixelAt(upright, 12, 0), stored.colors[12 * 21]);
  EXPECT_EQ(PixelAt(upright, 0, 20), stored.colors[20]);
}

TEST(HeifFile, HeaderTellsTheSizeRowsWholeAndTransparency) {
  const struct {
    const char* name;
    std::uint32_t width, height;
    bool transparency;
  } cases[] = {
      {"rgb.heic", 21, 13, false},
      {"alpha.avif", 21, 13, true},
      {"turned.avif", 21, 13, false},  // as stored: the header of the file's own size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureHeader header = HeaderOfBytes(Bytes(Fixture(c.name)));
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.rowOrder, RowOrder::kWhole);
    EXPECT_EQ(header.transparency, c.transparency);
    // The transformations are libheif's to apply, never the load's.
    EXPECT_EQ(header.orientation, 1);
  }
}

// `bytes` with the image size of its ispe box (the first) set to `width` x `height`.
// `bytes` with the size of its `nth` ispe property (from 0) made `width` x `height`.
std::string WithImageSize(std::string bytes, std::uint32_t width, std::uint32_t height,
                          int nth = 0) {
  std::size_t ispe = bytes.find("ispe");
  for (int i = 0; i < nth; ++i) ispe = bytes.find("ispe", ispe + 1);
  EXPECT_NE(ispe, std::string::npos);
  const std::size_t at = ispe + 8;  // the box's version and flags passed over
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(width >> (24 - 8 * i));
    bytes[at + 4 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  return bytes;
}

std::string Be32(std::size_t value) {
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}

// grid.avif with its grid's dimg reference (in the iref box of version 0, in the meta box)
// naming `tiles` tiles, the first one over and over; the other boxes as they are.
std::string GridOfTiles(std::size_t tiles) {
  std::string bytes = Fixture("grid.avif");
  const std::size_t iref = bytes.find("iref") - 4;
  const std::size_t dimg = bytes.find("dimg", iref) - 4;
  const std::size_t meta = bytes.find("meta") - 4;
  EXPECT_EQ(bytes[iref + 8], '\0');  // version 0: 16-bit item numbers
  const std::size_t dimgSize = static_cast<std::uint8_t>(bytes[dimg + 3]);
  const std::string from = bytes.substr(dimg + 8, 2);
  const std::string firstTile = bytes.substr(dimg + 12, 2);
  std::string references = from + static_cast<char>(tiles >> 8) + static_cast<char>(tiles & 0xFF);
  for (std::size_t i = 0; i < tiles; ++i) references += firstTile;
  const std::string box = Be32(8 + references.size()) + "dimg" + references;
  const std::size_t growth = box.size() - dimgSize;
  bytes.replace(dimg, dimgSize, box);
  const auto grow = [&bytes, growth](std::size_t at) {
    const std::size_t size = (std::size_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
                             (std::size_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
                             (std::size_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) |
                             std::size_t{static_cast<std::uint8_t>(bytes[at + 3])};
    bytes.replace(at, 4, Be32(size + growth));
  };
  grow(iref);
  grow(meta);
  return bytes;
}

// `file` with the `count` bytes from `at` inverted.
std::string Inverted(std::string file, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count && i < file.size(); ++i) {
    file[i] = static_cast<char>(~static_cast<unsigned char>(file[i]));
  }
  return file;
}

// What decides whether libheif may decode a file's tiles several at a time.
TEST(HeifLayout, TilesAreDecodedSeveralAtATimeOnlyInSoundGridsOfHevcTilesOfOneSize) {
  // grid.avif with its dimg box one byte longer than its iref box holds: libheif still reads
  // it, the layout is not sound.
  std::string longDimg = Fixture("grid.avif");
  const std::size_t dimg = longDimg.find("dimg") - 1;
  longDimg[dimg] = static_cast<char>(longDimg[dimg] + 1);
  const struct {
    const char* name;
    std::string file;
    bool sound;
    bool oneAtATime;
    std::vector<HeifSize> hevcTiles;
    std::uint64_t most;
  } cases[] = {
      {"one HEVC image", Fixture("rows.heic"), true, false, {}, 0},
      // heif-enc codes a picture of 21 x 13 as a grid of one tile of 64 x 64.
      {"a grid of one HEVC tile", Fixture("rgb.heic"), true, false, {{64, 64}}, 1},
      {"a grid of HEVC tiles", Fixture("grid.heic"), true, false, {{64, 64}}, 4},
      {"a grid of AV1 tiles", Fixture("grid.avif"), true, true, {}, 2},
      {"a dimg box longer than its iref", longDimg, false, true, {}, 0},
      {"no meta box",
       std::string("\0\0\0\x10"
                   "ftypheic\0\0\0\0",
                   16),
       false,
       true,
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HeifLayout layout = ReadHeifLayout(Bytes(c.file));
    EXPECT_EQ(layout.sound, c.sound);
    EXPECT_EQ(layout.tilesOneAtATime, c.oneAtATime);
    EXPECT_EQ(layout.hevcTileSizes, c.hevcTiles);
    EXPECT_EQ(layout.mostDerivedFrom, c.most);
    EXPECT_TRUE(layout.tilesOfOneSize);
  }
}

TEST(HeifFile, DamagedAndForeignFilesAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"cut", Fixture("cut.heic"),
       "HEIF image is not valid: Invalid input: Unexpected end of file: Extent in iloc box "
       "references data outside of file bounds (points to file position 461)"},
      // HEVC data that libde265 decodes only in part, with a warning, and the blocks it left
      // undecoded of whatever the memory held.
      {"damaged HEVC data", Inverted(Fixture("rows.heic"), 3000, 8),
       "HEIF image is not valid: Decoder plugin generated an error: Unspecified: "
       "end_of_sub_stream_one_bit not set to 1 when it should be"},
      {"HEVC data damaged elsewhere", Inverted(Fixture("rows.heic"), 4500, 8),
       "HEIF image is not valid: Decoder plugin generated an error: Unspecified: CTB outside of "
       "image area (concealing stream error...)"},
      {"the ftyp box alone", Fixture("ftyp-only.heic"),
       "HEIF image is not valid: Invalid input: No 'meta' box"},
      {"an MP4 video", Fixture("video.avif"),
       "HEIF image is not valid: its ftyp box names no HEIC or AVIF brand (\"isom\")"},
      {"a brand of no letters",
       std::string("\0\0\0\x10"
                   "ftyp\x01\"zz\0\0\0\0",
                   16),
       "HEIF image is not valid: its ftyp box names no HEIC or AVIF brand (\"??zz\")"},
      {"an ftyp box of no brand",
       std::string("\0\0\0\x08"
                   "ftyp",
                   8),
       "HEIF image is not valid: Invalid input: No 'ftyp' box"},
      {"20000 x 20000", WithImageSize(Fixture("rgb.avif"), 20000, 20000),
       "HEIF image has more than 268435456 pixels"},
      {"40000 x 1", WithImageSize(Fixture("rgb.avif"), 40000, 1),
       "HEIF image is not valid: Memory allocation error: Security limit exceeded: Image size "
       "40000x1 exceeds the maximum image size 32768x32768"},
      {"21 x 14 in its header", WithImageSize(Fixture("rgb.avif"), 21, 14),
       "HEIF image is not valid: the decoded image differs from its header"},
      // A grid's tiles that libheif would place over one another, decoding several at a time:
      // which pixels came last would differ from run to run.
      {"a grid whose tiles have no size",
       std::string(Fixture("grid.avif")).replace(Fixture("grid.avif").rfind("ispe"), 4, "free"),
       "HEIF image is not valid: the tiles of a grid are not all of one size"},
      {"HEVC tiles larger than their size", WithImageSize(Fixture("grid.heic"), 32, 64, 1),
       "HEIF image is not valid: Decoder plugin generated an error: Invalid image size: the "
       "picture is larger than the tiles of its grid"},
      // Refused before libheif decodes a tile; 4096 are libheif's to judge (its words).
      {"a grid of 4097 tiles", GridOfTiles(4097), "HEIF image has more than 4096 tiles"},
      {"a grid of 4096 tiles", GridOfTiles(4096),
       "HEIF image is not valid: Invalid input: Missing grid images: Tiled image with 3x1=3 "
       "tiles, but only 4096 tile images in file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture picture;
    LoadBytes(picture, Bytes(bmp_test::Bmp24({{{1, 2, 3}}})));
    try {
      LoadBytes(picture, Bytes(c.bytes), nullptr, Options(128, true));
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Class(), FailureClass::EInvalidGraphic);
      EXPECT_EQ(failure.Message(), c.message);
    }
    ASSERT_EQ(picture.Width(), 1);
    EXPECT_EQ(PixelAt(picture, 0, 0), (PixelColor{1, 2, 3}));
  }
}

class HeifFileTest : public bmp_test::PictureFileTest {};

// A file is read whole, up to a bound: one larger (here a sparse file of 1 GiB and a byte)
// is refused before the rest of it is read, and the picture loaded before is kept.
TEST_F(HeifFileTest, FileOfMoreThanAGibibyteIsRefusedUnread) {
  Load(bmp_test::Bmp24({{{1, 2, 3}}}));
  const std::string path = Write(Fixture("rgb.heic"), "large.heic");
  std::filesystem::resize_file(path, (std::uintmax_t{1} << 30) + 1);
  EXPECT_FAILURE(picture_.Load(path), FailureClass::EInvalidGraphic,
                 "HEIF image is larger than 1073741824 bytes");
  EXPECT_EQ(picture_.Width(), 1);
}

#endif  // MOZAIKATOR_WITH_HEIF

}  // namespace
}  // namespace mozaikator
