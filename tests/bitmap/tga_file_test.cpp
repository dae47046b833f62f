// The TGA reader: how a TGA file is told from the others, its pixels of every kind against the
// colours and alphas worked out or read by Pillow (tests/fixtures/formats/make_tga.py), the
// extension area found at the end of a file or a pipe, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/picture_file.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_testing.h"
#include "bitmap/row_arrival.h"
#include "picture_file_test.h"
#include "platform/failure.h"
#include "support/format_fixtures.h"
#include "support/png_bytes.h"

namespace mozaikator {
namespace {

using bmp_test::Le16;
using bmp_test::Le32;
using format_test::Fixture;

// A TGA header: every field its own.
struct Header {
  // Bytes() writes this count but not the image ID itself, so a test that sets it must append that
  // many bytes, unless the file is meant to end too early.
  int idLength = 0;
  int mapType = 0;
  // The defaults make a consistent header: uncompressed true colour, 24 bits, 2 x 1, no colour
  // map. Such a file needs 6 bytes of pixels after the header.
  int imageType = 2;
  // The index that the first stored map entry stands for; smaller indexes have no entry in the
  // file.
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  int width = 2;
  int height = 1;
  int depth = 24;
  // Bits 0 to 3 count the attribute bits of a pixel, bit 4 means columns from the right and bit 5
  // rows from the top. So 0x38 is 8 attribute bits with a top-right origin, and 0 is a bottom-left
  // origin with none.
  int descriptor = 0;

  // The fields in file order, 16-bit ones little-endian: 3 single bytes, the map's 2 + 2 + 1, the
  // origin's 2 + 2 (written as 0), the size's 2 + 2, then depth and descriptor, 18 bytes together.
  // The other offsets in these tests count on that length.
  std::string Bytes() const {
    return std::string{static_cast<char>(idLength), static_cast<char>(mapType),
                       static_cast<char>(imageType)} +
           Le16(static_cast<std::uint32_t>(mapFirst)) +
           Le16(static_cast<std::uint32_t>(mapLength)) + static_cast<char>(mapEntryBits) + Le16(0) +
           Le16(0) + Le16(static_cast<std::uint32_t>(width)) +
           Le16(static_cast<std::uint32_t>(height)) + static_cast<char>(depth) +
           static_cast<char>(descriptor);
  }
};

// The span does not own the bytes: the string must outlive it. A temporary string will do only
// within the same full expression.
std::span<const std::uint8_t> AsSpan(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string_view FormatOf(const std::string& bytes) {
  // Detection is given no more than the longest start it may look at. The minimum is needed
  // because first() past the end of a span is undefined, and the cases include an empty file and
  // one of 17 bytes.
  const std::span<const std::uint8_t> all = AsSpan(bytes);
  return FormatOfStart(all.first(std::min(all.size(), kLongestStart))).name;
}

TEST(TgaDetection, ConsistentHeadersAreTgaTheRestAsBefore) {
  // Each case starts from the consistent default header and changes just the fields it names, so a
  // different answer can be put down to those fields.
  const auto with = [](auto change) {
    Header h;
    change(h);
    return h.Bytes();
  };
  const struct {
    const char* name;
    std::string start;
    std::string_view format;
  } cases[] = {
      {"24-bit true colour", Header{}.Bytes(), "TGA"},
      {"15, 16 and 32 bits", with([](Header& h) { h.depth = 15; }), "TGA"},
      {"16 bits", with([](Header& h) { h.depth = 16; }), "TGA"},
      {"32 bits, top-right origin", with([](Header& h) { h.depth = 32, h.descriptor = 0x38; }),
       "TGA"},
      {"run-length true colour", with([](Header& h) { h.imageType = 10; }), "TGA"},
      {"true colour with a colour map passed over",
       with([](Header& h) { h.mapType = 1, h.mapLength = 2, h.mapEntryBits = 24; }), "TGA"},
      {"colour-mapped", with([](Header& h) {
         h.mapType = 1, h.imageType = 1, h.mapLength = 1, h.mapEntryBits = 15, h.depth = 8;
       }),
       "TGA"},
      {"run-length colour-mapped, first index 300", with([](Header& h) {
         h.mapType = 1, h.imageType = 9, h.mapFirst = 300, h.mapLength = 2, h.mapEntryBits = 32,
         h.depth = 8;
       }),
       "TGA"},
      {"grey 8", with([](Header& h) { h.imageType = 3, h.depth = 8; }), "TGA"},
      {"run-length grey and alpha", with([](Header& h) { h.imageType = 11, h.depth = 16; }), "TGA"},
      {"image ID of 255 bytes", with([](Header& h) { h.idLength = 255; }), "TGA"},
      {"65535 x 65535", with([](Header& h) { h.width = h.height = 65535; }), "TGA"},
      {"colour-map type 2", with([](Header& h) { h.mapType = 2; }), "BMP"},
      {"no image (type 0)", with([](Header& h) { h.imageType = 0; }), "BMP"},
      {"image type 4", with([](Header& h) { h.imageType = 4; }), "BMP"},
      {"image type 32 (Huffman)", with([](Header& h) { h.imageType = 32; }), "BMP"},
      {"colour-mapped without a map", with([](Header& h) { h.imageType = 1, h.depth = 8; }), "BMP"},
      {"colour-mapped, a map of no entries",
       with([](Header& h) { h.mapType = 1, h.imageType = 1, h.mapEntryBits = 24, h.depth = 8; }),
       "BMP"},
      {"colour-mapped, 16-bit indexes", with([](Header& h) {
         h.mapType = 1, h.imageType = 1, h.mapLength = 1, h.mapEntryBits = 24, h.depth = 16;
       }),
       "BMP"},
      {"map entries of 8 bits",
       with([](Header& h) { h.mapType = 1, h.mapLength = 1, h.mapEntryBits = 8; }), "BMP"},
      {"true colour of 8 bits", with([](Header& h) { h.depth = 8; }), "BMP"},
      {"grey of 24 bits", with([](Header& h) { h.imageType = 3; }), "BMP"},
      {"width 0", with([](Header& h) { h.width = 0; }), "BMP"},
      {"height 0", with([](Header& h) { h.height = 0; }), "BMP"},
      {"interleaved (descriptor bit 6)", with([](Header& h) { h.descriptor = 0x40; }), "BMP"},
      {"descriptor bit 7", with([](Header& h) { h.descriptor = 0x80; }), "BMP"},
      {"a header cut to 17 bytes", Header{}.Bytes().substr(0, 17), "BMP"},
      {"BMP", bmp_test::FourColorPicture(), "BMP"},
      {"PNG", png_test::File(png_test::Image{.samples = {1, 2, 3}}), "PNG"},
      {"empty", "", "BMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatOf(c.start), c.format);
  }
  // The format can also be asked for by name, which DamagedFilesAreRefused needs to reach the TGA
  // reader without detection.
  EXPECT_NE(FormatNamed("TGA"), nullptr);
}

// A fixture's NAME.rgba (format_fixtures.h), whole.
format_test::RgbaPicture ExpectedOf(const std::string& name) {
  // An incomplete fixture is reported but still returned: ASSERT_TRUE cannot be used in a function
  // that returns a value.
  format_test::RgbaPicture expected = format_test::RgbaOf(name);
  EXPECT_TRUE(expected.complete) << name;
  return expected;
}

// True for a picture without any alphas too, as all_of holds for an empty range.
bool Opaque(const format_test::RgbaPicture& picture) {
  return std::all_of(picture.alphas.begin(), picture.alphas.end(),
                     [](std::uint8_t a) { return a == 255; });
}

class TgaTest : public bmp_test::PictureFileTest {
 protected:
  // Loaded with alphas kept, the picture has the expected colours and alphas (none for an
  // opaque picture); loaded without, the same colours.
  void ExpectLikeExpected(const std::string& name) {
    SCOPED_TRACE(name);
    const format_test::RgbaPicture expected = ExpectedOf(name);
    const std::string file = Fixture(name);
    BmpPicture picture;
    // Any threshold above 0 would keep the alphas; they are compared below as stored values, not
    // as kept or left out.
    LoadBytes(picture, AsBytes(file), nullptr, 128);
    // The sizes are asserted, not just expected, because the loops below index the picture by the
    // expected width and height.
    ASSERT_EQ(picture.Width(), expected.width);
    ASSERT_EQ(picture.Height(), expected.height);
    EXPECT_EQ(picture.HasAlpha(), !Opaque(expected));
    // The header must foretell what the full load finds, so a file whose alphas are all 255 is
    // expected to announce no transparency.
    EXPECT_EQ(HeaderOfBytes(AsBytes(file)).transparency, !Opaque(expected));
    for (std::int32_t y = 0; y < expected.height; ++y) {
      const std::uint8_t* alpha = picture.AlphaRow(y);
      for (std::int32_t x = 0; x < expected.width; ++x) {
        // The expected pixels lie row by row from the top, whatever corner the file starts from:
        // in a picture 7 wide, x 2 of row 1 is number 9.
        const auto i = static_cast<std::size_t>(y * expected.width + x);
        EXPECT_EQ(PixelAt(picture, x, y), expected.colors[i]) << x << "," << y;
        // An opaque picture has no alpha rows, so there is nothing to compare; HasAlpha() was
        // checked above.
        if (alpha != nullptr) {
          EXPECT_EQ(int{alpha[x]}, int{expected.alphas[i]}) << x << "," << y;
        }
      }
    }
    // The load from a path gives the same picture.
    Load(file, "picture.tga");
    for (std::int32_t y = 0; y < expected.height; ++y) {
      for (std::int32_t x = 0; x < expected.width; ++x) {
        EXPECT_EQ(PixelAt(picture_, x, y),
                  expected.colors[static_cast<std::size_t>(y * expected.width + x)]);
      }
    }
    // This load was given no alpha threshold, so even a picture with transparent pixels ends up
    // without alphas.
    EXPECT_FALSE(picture_.HasAlpha());
  }
};

TEST_F(TgaTest, PillowsOwnFilesOfEveryKindAndOrigin) {
  // The three parts make 5 x 2 x 2 = 20 fixture names, from "rgb24.tga" to "mapped8-rle-top.tga";
  // each needs its .rgba companion.
  for (const char* stem : {"rgb24", "rgba32", "grey8", "grey16", "mapped8"}) {
    for (const char* part : {"", "-rle"}) {
      for (const char* origin : {"", "-top"}) {
        ExpectLikeExpected(std::string(stem) + part + origin + ".tga");
      }
    }
  }
}

TEST_F(TgaTest, FilesOfEveryOtherDepthMapAndOrigin) {
  for (const char* name :
       {"rgb24-right.tga", "rgb24-right-top.tga", "rgb16.tga", "rgb16-alpha.tga", "rgb15-rle.tga",
        "mapped16.tga", "mapped15-rle.tga", "mapped32.tga", "rgb24-rle-across.tga"}) {
    ExpectLikeExpected(name);
  }
}

TEST_F(TgaTest, AttributesAreAlphasAsTheExtensionAreaSays) {
  // Type 3 where the descriptor counts no attribute bits; type 0 where it counts 8; type 4,
  // the colours pre-multiplied, divided by the alphas whether or not they are kept.
  ExpectLikeExpected("rgba32-alpha-by-extension.tga");
  ExpectLikeExpected("rgba32-no-alpha-by-extension.tga");
  ExpectLikeExpected("rgba32-premultiplied.tga");
}

// A 2 x 1 true-colour file of 32-bit pixels (alpha 10 and 200) with the descriptor's
// attribute bits `descriptor`, then `after`.
std::string Rgba32(int descriptor, const std::string& after) {
  // Pixels are stored blue, green, red, alpha, so the bytes 1 2 3 0x0A are colour {3, 2, 1} with
  // alpha 10, and 4 5 6 0xC8 are {6, 5, 4} with alpha 200. The file is 18 + 8 = 26 bytes long
  // before `after`.
  Header h;
  h.depth = 32;
  h.descriptor = descriptor;
  return h.Bytes() + std::string("\1\2\3\x0A\4\5\6\xC8", 8) + after;
}

// An extension area of attribute type `type`, and a footer naming one at `offset`.
std::string ExtensionArea(int type, std::size_t size = 495) {
  // The area is 2 + 492 + 1 = 495 bytes, the attribute type being the last of them. `size` changes
  // only the length the area claims, not the bytes written.
  return Le16(static_cast<std::uint32_t>(size)) + std::string(492, '\0') + static_cast<char>(type);
}
std::string Footer(std::size_t offset) {
  // The footer is 4 + 4 + 18 = 26 bytes. The explicit length 18 keeps the signature's closing zero
  // byte, which a plain literal would lose on its way into the string.
  return Le32(static_cast<std::uint32_t>(offset)) + Le32(0) +
         std::string("TRUEVISION-XFILE.\0", 18);
}
std::string Extension(std::size_t offset, int type, std::size_t size = 495) {
  // The offset is written as given, not worked out, so that a case can name a wrong place. Area
  // and footer together are 521 bytes, hence the substr(0, 520) below replaces just the last byte
  // of the signature.
  return ExtensionArea(type, size) + Footer(offset);
}

TEST_F(TgaTest, ExtensionAreaOnlyWhereItCanBeSeen) {
  // An offset of 0 says that the file has no extension area.
  const std::string footerOnly = Footer(0);
  // Where the two 4-byte pixels end, counted from the start of the file: the offset of whatever
  // Rgba32 appends.
  const std::size_t pixelsEnd = 18 + 8;
  const struct {
    const char* name;
    std::string file;
    bool alpha;
    // The colour expected of the right pixel; the default is the stored one, and only the
    // pre-multiplied case differs.
    PixelColor second = {6, 5, 4};
  } cases[] = {
      {"no footer, attribute bits 8", Rgba32(8, ""), true},
      {"no footer, no attribute bits", Rgba32(0, ""), false},
      {"a footer without extension area, attribute bits 8", Rgba32(8, footerOnly), true},
      {"type 3 right after the pixels", Rgba32(0, Extension(pixelsEnd, 3)), true},
      // 6 x 255 / 200, and so on, rounded.
      {"type 4", Rgba32(0, Extension(pixelsEnd, 4)), true, {8, 6, 5}},
      {"type 2 (to be kept, not alpha)", Rgba32(8, Extension(pixelsEnd, 2)), false},
      {"type 1 (to be ignored)", Rgba32(8, Extension(pixelsEnd, 1)), false},
      {"1000 bytes before the footer",
       Rgba32(0, ExtensionArea(3) + std::string(1000, 'd') + Footer(pixelsEnd)), true},
      // Farther from the end than is kept: no extension area, so the descriptor decides.
      {"70000 bytes before the footer",
       Rgba32(8, ExtensionArea(0) + std::string(70000, 'd') + Footer(pixelsEnd)), true},
      {"an offset into the pixels", Rgba32(8, Extension(20, 0)), true},
      {"an offset into the footer", Rgba32(8, Extension(pixelsEnd + 30, 0)), true},
      {"a size below 495", Rgba32(8, Extension(pixelsEnd, 0, 494)), true},
      {"the signature damaged", Rgba32(8, Extension(pixelsEnd, 0).substr(0, 520) + "x"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPicture picture;
    // Threshold 1 keeps the alphas, and both stored values, 10 and 200, reach it.
    LoadBytes(picture, AsBytes(c.file), nullptr, 1);
    ASSERT_EQ(picture.Width(), 2);
    EXPECT_EQ(picture.HasAlpha(), c.alpha);
    if (c.alpha) {
      EXPECT_EQ(int{picture.AlphaRow(0)[0]}, 10);
      EXPECT_EQ(int{picture.AlphaRow(0)[1]}, 200);
    }
    EXPECT_EQ(HeaderOfBytes(AsBytes(c.file)).transparency, c.alpha);
    // For type 4 the stored {6, 5, 4} divided by alpha 200 gives 7.65, 6.375 and 5.1, hence {8, 6,
    // 5}.
    EXPECT_EQ(PixelAt(picture, 1, 0), c.second);
    // Alphas ignored, the same colours.
    LoadBytes(picture, AsBytes(c.file), nullptr, 0);
    EXPECT_EQ(PixelAt(picture, 1, 0), c.second);
  }
}

TEST_F(TgaTest, IndexesOutsideTheColourMapAreBlack) {
  // A map of two 24-bit entries from index 3: indexes 0 to 2 and 5 on are opaque black.
  Header h;
  // The map's bytes 1 to 6 make index 3 the colour {3, 2, 1} and index 4 {6, 5, 4}. The pixels ask
  // for indexes 0, 2, 3, 4, 5 and 255, so both edges of the map are tried from either side. Their
  // string needs its explicit length because it begins with a zero byte.
  h.mapType = 1;
  h.imageType = 1;
  h.mapFirst = 3;
  h.mapLength = 2;
  h.mapEntryBits = 24;
  h.width = 6;
  h.depth = 8;
  Load(h.Bytes() + "\1\2\3\4\5\6" + std::string("\0\2\3\4\5\xFF", 6), "picture.tga");
  const PixelColor k{0, 0, 0};
  EXPECT_EQ((std::vector<PixelColor>{PixelAt(picture_, 0, 0), PixelAt(picture_, 1, 0),
                                     PixelAt(picture_, 2, 0), PixelAt(picture_, 3, 0),
                                     PixelAt(picture_, 4, 0), PixelAt(picture_, 5, 0)}),
            (std::vector<PixelColor>{k, k, {3, 2, 1}, {6, 5, 4}, k, k}));
  // A map from index 300: no index reaches it.
  h.mapFirst = 300;
  // The map still has its two entries, now 300 and 301, beyond the 255 an 8-bit index can reach.
  // One pixel is enough, and its byte again needs an explicit length.
  h.width = 1;
  Load(h.Bytes() + "\1\2\3\4\5\6" + std::string("\0", 1), "picture.tga");
  EXPECT_EQ(PixelAt(picture_, 0, 0), k);
}

TEST_F(TgaTest, RunsPastTheLastPixelAreDropped) {
  Header h;
  h.imageType = 10;
  h.width = 2;
  h.height = 2;
  // Rows from the top, so that pixel (1, 1) is the fourth and last one stored; with the default
  // origin it would be the second.
  h.descriptor = 0x20;
  // A run of 5; a run of 1 and a raw packet of 4: more pixels than the picture has.
  Load(h.Bytes() + "\x84\1\2\3", "picture.tga");
  // 0x84 has its high bit set, a run, of 4 + 1 = 5 pixels: four fill the picture and the fifth is
  // dropped without an error.
  EXPECT_EQ(PixelAt(picture_, 1, 1), (PixelColor{3, 2, 1}));
  Load(h.Bytes() + "\x80\1\2\3\x03\4\5\6\7\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", "picture.tga");
  // 0x80 is a run of 1 and 0x03 a raw packet of 3 + 1 = 4 pixels. The run fills the first place,
  // the raw packet's first three the rest, so the last pixel is 0x0A 0x0B 0x0C, read as {12, 11,
  // 10}; 0x0D 0x0E 0x0F is left over.
  EXPECT_EQ(PixelAt(picture_, 1, 1), (PixelColor{12, 11, 10}));
}

TEST_F(TgaTest, DamagedFilesAreRefused) {
  // Shared by every case that runs out of bytes, wherever in the file that happens.
  const std::string end = "TGA image is not valid: unexpected end of file";
  Header mapped;
  mapped.mapType = 1;
  mapped.imageType = 1;
  // Four entries of 3 bytes make a map of 12 bytes; the case supplies 11.
  mapped.mapLength = 4;
  mapped.mapEntryBits = 24;
  mapped.depth = 8;
  Header withId;
  withId.idLength = 10;
  Header runLength;
  runLength.imageType = 10;
  // Wide enough that two of the longest packets, 128 pixels each, give 256 and still fall short of
  // 300.
  runLength.width = 300;
  Header huge;
  // 65535 x 65535 is 4294836225 pixels. The file holds no pixel data, yet the message expected is
  // about the size, so the limit has to be checked before pixels are read.
  huge.width = huge.height = 65535;
  const std::string sound = Fixture("rgb24-rle.tga");
  const struct {
    const char* name;
    std::string file;
    std::string message;
  } cases[] = {
      {"the header alone", Header{}.Bytes(), end},
      {"cut in the image ID", withId.Bytes() + "abc", end},
      {"cut in the colour map", mapped.Bytes() + std::string(11, 'm'), end},
      {"cut in the pixels", Header{}.Bytes() + "\1\2\3\4\5", end},
      {"cut in a run-length packet's pixel", runLength.Bytes() + "\x83\1\2", end},
      {"run-length data short of its pixels", runLength.Bytes() + "\xFF\1\2\3\xFF\1\2\3", end},
      {"run-length data cut", sound.substr(0, sound.size() - 40), end},
      {"65535 x 65535", huge.Bytes(), "TGA image has more than 268435456 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good picture is loaded first, so that the checks after the failure can tell that a refused
    // file leaves the earlier picture as it was.
    Load(bmp_test::Bmp24({{{1, 2, 3}}}));
    ExpectFailure(c.file, FailureClass::EInvalidGraphic, c.message);
    ASSERT_EQ(picture_.Width(), 1);
    EXPECT_EQ(PixelAt(picture_, 0, 0), (PixelColor{1, 2, 3}));
  }
  // Inconsistent headers are BMP's to refuse; the TGA reader asked for them refuses them too.
  Header inconsistent;
  // True colour of 8 bits, which detection turns away, so the load without a named format does not
  // reach the TGA reader.
  inconsistent.depth = 8;
  ExpectInvalid(inconsistent.Bytes() + "\1\2");
  BmpPicture picture;
  // Naming the format passes detection by, so the reader's own check of the header is what refuses
  // the file.
  EXPECT_FAILURE(LoadBytes(picture, AsBytes(inconsistent.Bytes() + "\1\2"), FormatNamed("TGA"), 0),
                 FailureClass::EInvalidGraphic, "TGA image is not valid: inconsistent header");
}

TEST(TgaHeaders, SizeRowOrderAndTransparency) {
  const struct {
    const char* name;
    RowOrder rowOrder;
    bool transparency;
  } cases[] = {
      {"rgb24.tga", RowOrder::kBottomUp, false},
      {"rgb24-rle-top.tga", RowOrder::kTopDown, false},
      {"rgb16-alpha.tga", RowOrder::kTopDown, true},
      {"rgb16.tga", RowOrder::kBottomUp, false},
      // Alphas of 8 bits may have pre-multiplied the colours, as the file's end tells.
      {"rgba32-top.tga", RowOrder::kWhole, true},
      {"rgba32-no-alpha-by-extension.tga", RowOrder::kWhole, false},
      {"grey16.tga", RowOrder::kWhole, true},
      {"mapped32.tga", RowOrder::kWhole, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole file is handed over, not just its start, because the transparency may depend on
    // the extension area at the end.
    const std::string file = Fixture(c.name);
    const PictureHeader header = HeaderOfBytes(AsSpan(file));
    EXPECT_EQ(header.width, 7u);
    EXPECT_EQ(header.height, 5u);
    EXPECT_EQ(header.rowOrder, c.rowOrder);
    EXPECT_EQ(header.transparency, c.transparency);
    // The corner a TGA file starts from is not reported as an orientation: it stays 1, upright,
    // for top and bottom origins alike.
    EXPECT_EQ(header.orientation, 1);
  }
}

// A load on a thread of its own, told of each row as soon as it is complete.
struct ArrivingLoad {
  // The thread works on `picture` and `arrival` by reference, so it is joined before the
  // constructor returns, and the load is over once the object exists. AwaitBegin() has to return
  // even when no rows will be announced, or the test would hang. The path must name a file that
  // loads: an exception leaving the thread's function would end the process.
  ArrivingLoad(BmpPicture& picture, const std::string& path) {
    std::thread loader([&] { picture.Load(path, &arrival); });
    arrival.AwaitBegin();
    begun = arrival.Begun();
    // The rows are waited for only when their arrival has begun; otherwise `complete` stays false
    // without waiting.
    complete = begun && arrival.WaitForRows(arrival.Height());
    loader.join();
  }
  // Already constructed when the constructor's body starts the thread, as members are initialised
  // before the body runs.
  RowArrival arrival;
  bool begun = false;
  bool complete = false;
};

TEST_F(TgaTest, RowsStoredFromTheTopArriveAsTheyAreDecoded) {
  const struct {
    const char* name;
    bool arrive;
  } cases[] = {
      {"rgb24-top.tga", true},
      {"rgb24-rle-top.tga", true},
      {"rgb24-right-top.tga", true},
      {"rgb24.tga", false},
      {"rgb24-rle.tga", false},
      // Alphas of 8 bits may have pre-multiplied the colours, as is known only at the end.
      {"rgba32-top.tga", false},
      {"rgb16-alpha.tga", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh picture for each case, declared before the load that refers to it.
    BmpPicture picture;
    const ArrivingLoad load(picture, Write(Fixture(c.name), "arriving.tga"));
    EXPECT_EQ(load.begun, c.arrive);
    EXPECT_EQ(load.complete, c.arrive);
  }
  // With alphas kept, no row arrives early.
  BmpPicture picture;
  RowArrival arrival;
  PictureOptions options;
  options.alphaThreshold = 128;
  // Loaded on this thread, since nothing has to be seen in between: whether the arrival ever began
  // can be asked afterwards. The same file does arrive in the cases above, so the threshold alone
  // makes the difference.
  picture.Load(Write(Fixture("rgb16-alpha.tga"), "arriving.tga"), &arrival, options);
  EXPECT_FALSE(arrival.Begun());
  EXPECT_TRUE(picture.HasAlpha());
}

}  // namespace
}  // namespace mozaikator
