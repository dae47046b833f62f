/*
 * Builds BMP files byte by byte and checks either the picture they load as or the exact failure
 * they cause. The header builders make a string, the fixture writes it to a file in the test's own
 * folder and loads it into its one picture, and PixelAt, or Row for a whole line, reads the
 * colours back. Files that must be refused go through the fixture's failure checks, which compare
 * both class and message. Loads within a test share that picture, so a later load has to replace
 * the earlier one completely, and a failed load has to leave it alone.
 */
#include "bitmap/picture_testing.h"
#include "bitmap/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_file_test.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace mozaikator {
namespace {

using namespace bmp_test;

constexpr PixelColor kRed{255, 0, 0};
constexpr PixelColor kGreen{0, 255, 0};
constexpr PixelColor kBlue{0, 0, 255};
// Three different non-zero channels, so swapping any two of them changes the colour.
constexpr PixelColor kTeal{0x10, 0x80, 0x90};

using BmpPictureTest = PictureFileTest;

// One row of a picture, left to right.
std::vector<PixelColor> Row(const BmpPicture& picture, std::int32_t y) {
  std::vector<PixelColor> row;
  // Reads through PixelAt and not RowAt, which keeps the two independent where tests compare
  // RowAt's answer with this one.
  for (std::int32_t x = 0; x < picture.Width(); ++x) row.push_back(PixelAt(picture, x, y));
  return row;
}

TEST_F(BmpPictureTest, EmptyFileLoadsAsAnEmptyPicture) {
  // A real picture is loaded first, so that the zero sides below come from the empty file and not
  // from a picture that was never loaded.
  Load(File(Info{}, Bytes({1, 2, 3, 0})));
  Load("");
  EXPECT_EQ(picture_.Width(), 0);
  EXPECT_EQ(picture_.Height(), 0);
}

TEST_F(BmpPictureTest, FileEndingInsideItsHeadersFailsWithReadError) {
  const std::string info = InfoHeader(Info{});
  // Each file stops inside a different part. The default table of an 8-bit picture takes 256 * 4 =
  // 1024 bytes and the file has 8; a core header's takes 256 * 3 = 768 and the file has 767. In
  // the 1-bit file the stated count rules: two entries would fit in the 64 bytes, but 0xFFFFFFFF
  // of them do not. A header size of 0xFFFFFFFF is likewise a read error, not an invalid picture.
  const std::vector<std::string> files = {
      "B",
      "BM" + std::string(11, '\0'),                              // 13 bytes
      FileHeader(),                                              // no header size
      FileHeader() + Le16(40),                                   // inside the header size
      FileHeader() + info.substr(0, 39),                         // inside the info header
      FileHeader() + CoreHeader(1, 1, 24).substr(0, 11),         // inside the core header
      FileHeader() + Le32(0xFFFFFFFF) + std::string(100, '\0'),  // header larger than the file
      File(Info{.bitCount = 16, .compression = 3}, Le32(0xF800) + Le32(0x07E0)),  // masks cut
      File(Info{.bitCount = 8, .clrUsed = 2}, Entries({kRed}) + Bytes({1, 2})),   // table cut
      File(Info{.bitCount = 8}, Entries({kRed, kGreen})),  // 256 entries by default
      File(Info{.bitCount = 1, .clrUsed = 0xFFFFFFFF}, std::string(64, '\0')),
      FileHeader() + CoreHeader(1, 1, 8) + std::string(767, '\0'),  // 3-byte entries cut
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectReadError(files[i]);
  }
}

TEST_F(BmpPictureTest, SignatureOtherThanBMIsInvalid) {
  for (const std::string& signature :
       std::vector<std::string>{"MB", "BA", "bm", std::string(2, '\0')}) {
    SCOPED_TRACE(signature);
    // Everything after the signature is a sound 1 x 1 picture, so only the signature can be at
    // fault.
    ExpectInvalid(FileHeader(0, signature) + InfoHeader(Info{}) + Bytes({1, 2, 3, 0}));
  }
  // The signature is judged before the missing header size is noticed: the same 14 bytes beginning
  // with "BM" are a read error in the test above.
  ExpectInvalid("BA" + std::string(12, '\0'));  // 14 bytes, nothing after the file header
}

TEST_F(BmpPictureTest, PlanesOtherThanOneAreInvalid) {
  for (const std::uint16_t planes : {std::uint16_t{0}, std::uint16_t{2}}) {
    SCOPED_TRACE(planes);
    // Both header kinds hold a plane count, at different offsets, so each is tried.
    ExpectInvalid(File(Info{.planes = planes}, Bytes({1, 2, 3, 0})));
    ExpectInvalid(FileHeader() + CoreHeader(1, 1, 24, planes) + Bytes({1, 2, 3, 0}));
  }
}

TEST_F(BmpPictureTest, HeaderSizesTooShortToDescribeAPictureAreInvalid) {
  // The sizes around 12, the core header, and below 16, the shortest info header that loads in
  // these tests. The 100 bytes that follow make sure that the size is refused and not the end of
  // the file met.
  for (const std::uint32_t size : {0u, 4u, 11u, 13u, 15u}) {
    SCOPED_TRACE(size);
    ExpectInvalid(FileHeader() + Le32(size) + std::string(100, '\0'));
  }
}

TEST_F(BmpPictureTest, OneByOne24BitPicture) {
  // Pixels are stored blue, green, red; the fourth byte pads the row to a multiple of four.
  Load(File(Info{}, Bytes({0x11, 0x22, 0x33, 0})));
  EXPECT_EQ(picture_.Width(), 1);
  EXPECT_EQ(picture_.Height(), 1);
  EXPECT_EQ(PixelAt(picture_, 0, 0), (PixelColor{0x33, 0x22, 0x11}));
}

TEST_F(BmpPictureTest, RowOrderFollowsTheSignOfTheHeight) {
  // Entry writes blue, green, red and a zero, which is also a complete row of one 24-bit pixel
  // with its padding.
  const std::string rows = Entry(kRed) + Entry(kBlue);  // 1 x 2, 24 bits: two rows of 4 bytes
  Load(File(Info{.height = 2}, rows));
  EXPECT_EQ(picture_.Height(), 2);
  // With a positive height the first row in the file is the bottom one, so red, stored first, is
  // at y = 1.
  EXPECT_EQ(PixelAt(picture_, 0, 0), kBlue);
  EXPECT_EQ(PixelAt(picture_, 0, 1), kRed);
  Load(File(Info{.height = -2}, rows));
  EXPECT_EQ(picture_.Height(), 2);
  EXPECT_EQ(PixelAt(picture_, 0, 0), kRed);
  EXPECT_EQ(PixelAt(picture_, 0, 1), kBlue);
}

TEST_F(BmpPictureTest, PixelsTheFileDoesNotSupplyAreBlack) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<PixelColor> topToBottom;  // 1 x 2 pictures
  };
  const std::string whiteRow = Bytes({255, 255, 255, 0});
  // Pixel data ends at the stated image size or at the end of the file, whichever comes first; a
  // size of 0 sets no bound. With size 4 only the first stored row counts, the bottom one, though
  // the file holds both. In the 8-bit case the only table entry is white, so black shows that a
  // missing index is not taken as index 0.
  const Case cases[] = {
      {"ends after the header", File(Info{.height = 2}, ""), {kBlack, kBlack}},
      {"bottom-up, cut after the first row", File(Info{.height = 2}, whiteRow), {kBlack, kWhite}},
      {"top-down, cut after the first row", File(Info{.height = -2}, whiteRow), {kWhite, kBlack}},
      {"image size of one row",
       File(Info{.height = 2, .sizeImage = 4}, whiteRow + whiteRow),
       {kBlack, kWhite}},
      {"image size beyond the array",
       File(Info{.height = 2, .sizeImage = 1000}, whiteRow + whiteRow + whiteRow),
       {kWhite, kWhite}},
      {"8 bits, no pixel data",
       File(Info{.height = 2, .bitCount = 8, .clrUsed = 1}, Entry(kWhite)),
       {kBlack, kBlack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.file);
    ASSERT_EQ(picture_.Height(), 2);
    EXPECT_EQ(PixelAt(picture_, 0, 0), c.topToBottom[0]);
    EXPECT_EQ(PixelAt(picture_, 0, 1), c.topToBottom[1]);
  }
}

TEST_F(BmpPictureTest, PixelsCutByTheEndOfTheDataAnswerFromTheBytesTheyHave) {
  // The bytes of a pixel that the file does not supply read as zero; PixelAt and RowAt agree.
  struct Case {
    const char* what;
    std::string file;
    std::vector<PixelColor> topToBottom;  // one column of 1-pixel-wide pictures, else row 0
  };
  const std::string masks565 = Masks(0xF800, 0x07E0, 0x001F);
  const std::string whiteRow = Bytes({255, 255, 255, 0});
  // Some of these traced: the low byte 0xE0 of a 5-6-5 pixel reads as 0x00E0, whose green field is
  // 7 of 63 and widens to 28. Bytes 7 and 8 under the 32-bit masks give red 7 and green 8, with
  // blue 0 from the missing third byte. An image size of 4 leaves the three-pixel row one whole
  // pixel, the blue byte of the second and nothing of the third. In the bottom-up picture the cut
  // row is the top one.
  const Case cases[] = {
      {"32 bits without the fourth byte",
       File(Info{.bitCount = 32}, Bytes({1, 2, 3})),
       {{3, 2, 1}}},
      {"32 bits with blue only", File(Info{.bitCount = 32}, Bytes({9})), {{0, 0, 9}}},
      {"24 bits with blue only", File(Info{}, Bytes({0x44})), {{0, 0, 0x44}}},
      {"24 bits with blue and green", File(Info{}, Bytes({0x44, 0x55})), {{0, 0x55, 0x44}}},
      {"16 bits with the low byte only", File(Info{.bitCount = 16}, Bytes({0x1F})), {{0, 0, 255}}},
      {"16 bits 5-6-5 with the low byte only",
       File(Info{.bitCount = 16, .compression = 3}, masks565 + Bytes({0xE0})),
       {{0, 28, 0}}},
      {"32 bits with masks, two bytes",
       File(Info{.bitCount = 32, .compression = 3}, Masks(0xFF, 0xFF00, 0xFF0000) + Bytes({7, 8})),
       {{7, 8, 0}}},
      {"second pixel cut by the image size",
       File(Info{.width = 3, .sizeImage = 4}, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0})),
       {{3, 2, 1}, {0, 0, 4}, kBlack}},
      {"bottom-up, cut in the second row",
       File(Info{.height = 2}, whiteRow + Bytes({255, 255})),
       {{0, 255, 255}, kWhite}},
      {"top-down, cut in the second row",
       File(Info{.height = -2}, whiteRow + Bytes({255, 255})),
       {kWhite, {0, 255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.file);
    std::vector<PixelColor> got;
    if (picture_.Width() == 1) {
      for (std::int32_t y = 0; y < picture_.Height(); ++y) got.push_back(PixelAt(picture_, 0, y));
    } else {
      got = Row(picture_, 0);
    }
    EXPECT_EQ(got, c.topToBottom);
    for (std::int32_t y = 0; y < picture_.Height(); ++y) {
      std::vector<PixelColor> row(static_cast<std::size_t>(picture_.Width()));
      // RowAt fills as many pixels as the span it is given holds, so the vector is sized before
      // the call.
      RowAt(picture_, 0, y, row);
      EXPECT_EQ(row, Row(picture_, y)) << "row " << y;
    }
  }
}

TEST_F(BmpPictureTest, RowAtAnswersWhatPixelAtAnswersForEveryCut) {
  // 7 x 2 pictures of every uncompressed layout, cut after every byte of their pixel data.
  const std::string table = Entries({kRed, kGreen, kBlue, kTeal}) + std::string(12 * 4, '\x40');
  for (const int bits : {1, 4, 8, 16, 24, 32}) {
    const auto bitCount = static_cast<std::uint16_t>(bits);
    // A row takes its bits rounded up to a multiple of 32, in bytes: seven 1-bit pixels take (7 +
    // 31) / 32 * 4 = 4 bytes, seven 24-bit pixels (168 + 31) / 32 * 4 = 24.
    const std::size_t stride = (std::size_t{7} * bitCount + 31) / 32 * 4;
    std::string pixels;
    // The factor is odd, so the bytes, at most 56, all differ modulo 256 and a pixel taken from
    // the wrong place shows.
    for (std::size_t i = 0; i < 2 * stride; ++i) pixels += static_cast<char>(i * 37 + 11);
    // Both ends are included: no pixel data at all, and all of it.
    for (std::size_t cut = 0; cut <= pixels.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << bitCount << " bits, " << cut << " bytes");
      // Sixteen entries are the 64 bytes of `table`, stated for 1-bit pictures too. At 8 bits most
      // of the generated indices lie beyond them, which covers black from a missing entry as well
      // as from a missing byte.
      const std::uint32_t colors = bitCount <= 8 ? 16 : 0;
      Load(File(Info{.width = 7, .height = 2, .bitCount = bitCount, .clrUsed = colors},
                (colors != 0 ? table : "") + pixels.substr(0, cut)));
      for (std::int32_t y = 0; y < 2; ++y) {
        // x = 7 is on purpose: it asks for an empty piece just past the right edge, which RowAt
        // must accept. Other starts fall inside a byte at 1 and 4 bits, such as x = 3.
        for (std::int32_t x = 0; x <= 7; ++x) {
          std::vector<PixelColor> piece(static_cast<std::size_t>(7 - x));
          RowAt(picture_, x, y, piece);
          for (std::int32_t i = x; i < 7; ++i)
            ASSERT_EQ(piece[static_cast<std::size_t>(i - x)], PixelAt(picture_, i, y));
        }
      }
    }
  }
}

TEST_F(BmpPictureTest, PixelDataBeginsRightAfterTheColorTable) {
  struct Case {
    const char* what;
    std::string file;
    PixelColor expected;
  };
  std::string entries300;
  // Red is the entry's number modulo 256, so entry 255 is (255, 1, 2). All 300 entries, 1200
  // bytes, must be passed over: after only 1024 the pixel index would be read from entry 256,
  // whose first byte is its blue 2, and the colour would be (2, 1, 2).
  for (int i = 0; i < 300; ++i) entries300 += Entry(PixelColor{static_cast<std::uint8_t>(i), 1, 2});
  // In the gap case the stored offset 200 points into the 0x55 bytes, yet the pixel comes from 14
  // + 40 = 54, right after the headers. A 24-bit picture needs no table, but the three entries it
  // states still take 12 bytes before the pixels. The core header's last entry is stored 3, 2, 1
  // as blue, green, red, hence (1, 2, 3).
  const Case cases[] = {
      {"8 bits, 2 colours",
       File(Info{.bitCount = 8, .clrUsed = 2}, Entries({kRed, kGreen}) + Bytes({1, 0, 0, 0})),
       kGreen},
      {"24 bits, 3 colours passed over",
       File(Info{.clrUsed = 3}, Entries({kRed, kRed, kRed}) + Bytes({1, 2, 3, 0})),
       PixelColor{3, 2, 1}},
      {"gap before the stored offset",
       FileHeader(200) + InfoHeader(Info{}) + Bytes({7, 8, 9, 0}) + std::string(200, '\x55'),
       PixelColor{9, 8, 7}},
      {"300 colours, 256 kept",
       File(Info{.bitCount = 8, .clrUsed = 300}, entries300 + Bytes({255, 0, 0, 0})),
       PixelColor{255, 1, 2}},
      {"core header, 256 entries of 3 bytes",
       FileHeader() + CoreHeader(1, 1, 8) + std::string(3 * 255, '\0') + Bytes({3, 2, 1}) +
           Bytes({255, 0, 0, 0}),
       PixelColor{1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.file);
    EXPECT_EQ(PixelAt(picture_, 0, 0), c.expected);
  }
}

TEST_F(BmpPictureTest, IndexedPixelsTakeTheirColorsFromTheTable) {
  const std::string table = Entries({kRed, kGreen, kBlue, kTeal});
  struct Case {
    const char* what;
    std::uint16_t bitCount;
    std::string row;
    std::vector<PixelColor> colors;
  };
  // The 1-bit row reads 1011000001 from the top bit of its first byte into the second, where 0 is
  // red and 1 is green. At 4 bits, 0x12 and 0x30 give the indices 1, 2 and 3. Indices 4 and 255
  // have no entry among the four and give black.
  const Case cases[] = {
      {"1 bit, leftmost pixel in the top bit",
       1,
       Bytes({0b10110000, 0b01000000, 0, 0}),
       {kGreen, kRed, kGreen, kGreen, kRed, kRed, kRed, kRed, kRed, kGreen}},
      {"4 bits, leftmost pixel in the top nibble",
       4,
       Bytes({0x12, 0x30, 0, 0}),
       {kGreen, kBlue, kTeal}},
      {"8 bits", 8, Bytes({3, 0, 1, 0}), {kTeal, kRed, kGreen}},
      {"8 bits, beyond the table", 8, Bytes({4, 255, 2, 0}), {kBlack, kBlack, kBlue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The width is the number of expected colours, so the bits left over in the row, such as the
    // low nibble of 0x30, are never pixels.
    const auto width = static_cast<std::int32_t>(c.colors.size());
    Load(File(Info{.width = width, .bitCount = c.bitCount, .clrUsed = 4}, table + c.row));
    EXPECT_EQ(Row(picture_, 0), c.colors);
  }
}

TEST_F(BmpPictureTest, SixteenBitsWithoutMasksAreFiveBitsPerChannel) {
  const std::string row = Le16(0x7FFF) + Le16(0x7C00) + Le16(0x03E0) + Le16(0x001F) + Le16(0x8000) +
                          Le16(0x0421) + Le16(0x4210);
  Load(File(Info{.width = 7, .bitCount = 16}, row + Le16(0)));
  // A 5-bit value widens by repeating its top bits: 1 becomes 8, 16 becomes 128 + 4 = 132 and 31
  // becomes 255. 0x8000 is black because the top bit belongs to no channel.
  const std::vector<PixelColor> expected = {
      kWhite, kRed, kGreen, kBlue, kBlack, PixelColor{8, 8, 8}, PixelColor{132, 132, 132}};
  EXPECT_EQ(Row(picture_, 0), expected);
}

TEST_F(BmpPictureTest, ThirtyTwoBitsWithoutMasksIgnoreTheFourthByte) {
  Load(File(Info{.width = 2, .bitCount = 32}, Bytes({1, 2, 3, 4, 5, 6, 7, 0xFF})));
  EXPECT_EQ(Row(picture_, 0), (std::vector<PixelColor>{{3, 2, 1}, {7, 6, 5}}));
}

TEST_F(BmpPictureTest, BitfieldMasksComeFromAfterAShortHeaderOrFromALongOne) {
  const std::string masks565 = Masks(0xF800, 0x07E0, 0x001F);
  const std::string pixels = Le16(0xFFFF) + Le16(0x07E0) + Le16(0x0801) + Le16(0);
  const std::vector<PixelColor> expected = {kWhite, kGreen, PixelColor{8, 0, 8}};
  for (const std::uint32_t size : {40u, 52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(size);
    Info info{.width = 3, .bitCount = 16, .compression = 3, .size = size};
    std::string file;
    // A 40-byte header has its masks behind it and the pixels after them. From 52 bytes on the
    // masks are inside the header at offset 40, so the pixels follow the header at once; looking
    // for masks there too would swallow them. In 0x0801 red and blue are both 1 of 31, hence 8.
    if (size == 40) {
      file = File(info, masks565 + pixels);
    } else {
      info.extra = masks565;
      file = File(info, pixels);
    }
    Load(file);
    EXPECT_EQ(Row(picture_, 0), expected);
  }
}

TEST_F(BmpPictureTest, BitfieldChannelsWidenOrKeepTheirTopBits) {
  struct Case {
    const char* what;
    std::uint16_t bitCount;
    std::string masks;
    std::string pixel;
    PixelColor expected;
  };
  // Fields wider than 8 bits keep their top eight: 0x200 of 10 bits gives 0x80 and 3 gives 0.
  // Narrower ones repeat their bits: a single set bit gives 255, and 7 of 4 bits gives 0x77. An
  // empty mask, or one whose bits all lie above the 16-bit pixel, gives 0. Fields may share bits:
  // 0x0012 gives 0x12 under 0x00FF, and its low four bits, 2, give 0x22.
  const Case cases[] = {
      {"32 bits, 8-bit fields",
       32,
       Masks(0x0000FF00, 0x00FF0000, 0xFF000000),
       Le32(0x33221100),
       {0x11, 0x22, 0x33}},
      {"32 bits, 10-bit fields",
       32,
       Masks(0x3FF00000, 0x000FFC00, 0x000003FF),
       Le32((0x3FFu << 20) | (0x200u << 10) | 0x003),
       {255, 0x80, 0}},
      {"16 bits, 1-bit and zero fields",
       16,
       Masks(0x8000, 0, 0x0001),
       Le16(0x8001) + Le16(0),
       {255, 0, 255}},
      {"16 bits, mask bits beyond the pixel",
       16,
       Masks(0xFF0000, 0x0F00, 0x00F0),
       Le16(0x0F70) + Le16(0),
       {0, 255, 0x77}},
      {"16 bits, overlapping fields",
       16,
       Masks(0x00FF, 0x00FF, 0x000F),
       Le16(0x0012) + Le16(0),
       {0x12, 0x12, 0x22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(File(Info{.bitCount = c.bitCount, .compression = 3}, c.masks + c.pixel));
    EXPECT_EQ(PixelAt(picture_, 0, 0), c.expected);
  }
}

TEST_F(BmpPictureTest, UnsupportedLayoutsAreInvalid) {
  struct Case {
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::uint32_t headerSize;
    std::string afterHeader;
  };
  const std::string masks = Masks(0xF800, 0x07E0, 0x001F);
  // Compression 3 loads at 16 and 32 bits in the tests above. Here it is refused at 8 and 24 bits,
  // for a mask whose set bits are not in one run (0xF00F), and for header sizes 44 and 24, which
  // neither are 40, with masks behind them, nor reach the 52 bytes that hold them inside.
  const Case cases[] = {
      {2, 0, 40, ""},   {0, 0, 40, ""},
      {64, 0, 40, ""},  {3, 0, 40, ""},
      {4, 1, 40, ""},   {8, 2, 40, ""},
      {24, 1, 40, ""},  {8, 3, 40, ""},
      {24, 3, 40, ""},  {24, 4, 40, ""},
      {0, 5, 124, ""},  {32, 6, 40, masks + Le32(0)},
      {16, 99, 40, ""}, {16, 3, 40, Masks(0xF00F, 0x00F0, 0x0F00)},  // a mask with a gap
      {16, 3, 44, ""},  // header too short to hold the masks
      {32, 3, 24, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bitCount << " bits, compression " << c.compression
                                      << ", header " << c.headerSize);
    ExpectInvalid(
        File(Info{.bitCount = c.bitCount, .compression = c.compression, .size = c.headerSize},
             c.afterHeader) +
        std::string(1024, '\0'));  // room for any default colour table
  }
}

TEST_F(BmpPictureTest, PicturesWithoutPixelsLoad) {
  for (const auto& [width, height] :
       {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, -5}, std::pair{0, 0}}) {
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    // The file ends after its header, which is enough when one side is 0. The other side is kept
    // as stated, a negative height as its positive value.
    Load(File(Info{.width = width, .height = height}, ""));
    EXPECT_EQ(picture_.Width(), width);
    EXPECT_EQ(picture_.Height(), height < 0 ? -height : height);
  }
}

TEST_F(BmpPictureTest, ImpossibleDimensionsAreInvalid) {
  // INT32_MIN has no positive counterpart in 32 bits. 65536 * 65536 is 2^32, which 32-bit
  // arithmetic would wrap to 0 and let pass. 65535 * 65537 is one less than 2^32, but with rows
  // padded to 65,536 bytes the data exceeds it. 16385 * 16384 = 268,451,840 is just over the limit
  // of 268,435,456 pixels.
  const std::pair<std::int32_t, std::int32_t> dimensions[] = {
      {-1, 1},
      {1, INT32_MIN},
      {65536, 65536},   // 8 bits: exactly 4 GiB of pixels
      {65535, -65537},  // rows of 65,536 bytes
      {3000000, 2000000},
      {16385, 16384},  // one row more than the most pixels a picture may have
  };
  for (const auto& [width, height] : dimensions) {
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    // The one table entry stated is supplied, so the sides are what fails and not a cut table.
    ExpectInvalid(
        File(Info{.width = width, .height = height, .bitCount = 8, .clrUsed = 1}, Entry(kWhite)));
  }
}

TEST_F(BmpPictureTest, LargePictureClaimedByASmallFileLoadsWhatTheFileHolds) {
  // 16,384 x 16,384 at 8 bits, the most pixels a picture may have, claims 268 MB; the file
  // holds one colour and three pixels.
  Load(File(Info{.width = 16384, .height = 16384, .bitCount = 8, .clrUsed = 1},
            Entry(kTeal) + Bytes({0, 0, 7})));
  EXPECT_EQ(picture_.Width(), 16384);
  EXPECT_EQ(picture_.Height(), 16384);
  // The picture is bottom-up, so the three bytes supplied are the start of row 16383. The first is
  // index 0, teal; a pixel without a byte must be black and not that same teal.
  EXPECT_EQ(PixelAt(picture_, 0, 16383), kTeal);
  EXPECT_EQ(PixelAt(picture_, 2, 16383), kBlack);  // index beyond the table
  EXPECT_EQ(PixelAt(picture_, 3, 16383), kBlack);  // not supplied
  EXPECT_EQ(PixelAt(picture_, 16383, 0), kBlack);
}

TEST_F(BmpPictureTest, ShortAndLongInfoHeaders) {
  // The short OS/2 2.x header: the fields it does not hold are zero (no compression, the
  // default colour count), and its colour entries have 4 bytes.
  std::string table = Entry(kRed) + Entry(kTeal) + std::string(254 * 4, '\0');
  // Sixteen bytes end just after the bit count. The missing colour count reads as 0 and means 256
  // entries, so the table has to be filled up to 2 + 254 before the indices 1 and 0.
  Load(FileHeader() + InfoHeader(Info{.width = 2, .bitCount = 8, .size = 16}) + table +
       Bytes({1, 0, 0, 0}));
  EXPECT_EQ(Row(picture_, 0), (std::vector<PixelColor>{kTeal, kRed}));

  // Whatever a longer header holds beyond the masks is passed over.
  Load(File(Info{.size = 200, .extra = std::string(160, '\x77')}, Bytes({1, 2, 3, 0})));
  // The pixel is found at 14 + 200 = 214. The 0x77 bytes where masks would stand have no effect
  // without compression 3.
  EXPECT_EQ(PixelAt(picture_, 0, 0), (PixelColor{3, 2, 1}));
}

TEST_F(BmpPictureTest, CoreHeaderPictureIsBottomUpWithUnsignedSides) {
  Load(FileHeader() + CoreHeader(1, 2, 24) + Bytes({1, 2, 3, 0, 4, 5, 6, 0}));
  EXPECT_EQ(picture_.Height(), 2);
  // The second stored row is the top one, as with a positive height in an info header.
  EXPECT_EQ(PixelAt(picture_, 0, 0), (PixelColor{6, 5, 4}));
  EXPECT_EQ(PixelAt(picture_, 0, 1), (PixelColor{3, 2, 1}));

  // As a signed 16-bit number 0x8000 would be a negative width. 0x8000 * 0x2000 is 2^28, exactly
  // the most pixels allowed, so the large height needs a load of its own. The six bytes are the
  // two 3-byte entries of the 1-bit table; there is no pixel data.
  Load(FileHeader() + CoreHeader(0x8000, 0x2000, 1) + Bytes({0, 0, 0, 255, 255, 255}));
  EXPECT_EQ(picture_.Width(), 0x8000);
  EXPECT_EQ(picture_.Height(), 0x2000);
  // Signed, 0xFFFF would be -1, a top-down picture one row high. 0x1000 * 0xFFFF = 268,431,360
  // stays just under the limit.
  Load(FileHeader() + CoreHeader(0x1000, 0xFFFF, 1) + Bytes({0, 0, 0, 255, 255, 255}));
  EXPECT_EQ(picture_.Width(), 0x1000);
  EXPECT_EQ(picture_.Height(), 0xFFFF);
}

TEST_F(BmpPictureTest, FailedLoadKeepsThePicture) {
  Load(File(Info{}, Bytes({0x11, 0x22, 0x33, 0})));
  // The three failures come at different points: a refused header, a file that ends too early and
  // a file that cannot be opened. None of them may touch the sides or pixels already loaded.
  ExpectInvalid(File(Info{.planes = 2}, Bytes({1, 2, 3, 0})));
  ExpectReadError("BM");
  EXPECT_THROW(picture_.Load((dir_ / "missing.bmp").string()), Failure);
  EXPECT_EQ(picture_.Width(), 1);
  EXPECT_EQ(picture_.Height(), 1);
  EXPECT_EQ(PixelAt(picture_, 0, 0), (PixelColor{0x33, 0x22, 0x11}));
}

TEST_F(BmpPictureTest, MissingFileFailsWithOpenError) {
  // The fixture empties the test's folder before each test and nothing writes this name, so the
  // file cannot exist.
  const std::string path = (dir_ / "missing.bmp").string();
  // The system's own description of the error follows the path, trimmed of its full stop.
  const std::string prefix = "Cannot open file \"" + FullPath(path) + "\". ";
  // Only the start of the message is compared, since the rest is the system's own wording and
  // differs between systems.
  EXPECT_FAILURE(picture_.Load(path), FailureClass::EFOpenError,
                 testing::ExpectedMessage::StartingWith(prefix));
  // The check above already demands the failure; this second load is there to look at the end of
  // the message.
  try {
    picture_.Load(path);
  } catch (const Failure& failure) {
    // A message longer than the prefix shows that a description of the error does follow the path.
    EXPECT_GT(failure.Message().size(), prefix.size());
    EXPECT_FALSE(failure.Message().ends_with("."));
  }
}

}  // namespace
}  // namespace mozaikator
