// The JPEG, GIF, WebP and TIFF readers, each where the build reads its format.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/picture_testing.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_file.h"
#include "bitmap/row_arrival.h"
#include "support/format_fixtures.h"
#include "support/png_bytes.h"
#include "support/runaway_files.h"
#include "picture_file_test.h"
#include "platform/failure.h"
#include "platform/page_buffer.h"
#if MOZAIKATOR_WITH_WEBP
#include <webp/decode.h>
#include <webp/encode.h>
#endif
#if MOZAIKATOR_WITH_JPEG
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#endif

namespace mozaikator {
namespace {

using format_test::Fixture;
using format_test::PnmRows;

// Loads a picture on a thread of its own, and notes each row as soon as it is told complete,
// to compare with the picture once it is loaded.
class RowRecorder {
 public:
  RowRecorder(BmpPicture& picture, const std::string& path) {
    std::thread loader([&] {
      try {
        picture.Load(path, &arrival_);
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
    arrival_.AwaitBegin();
    if (arrival_.Begun()) {
      const auto width = static_cast<std::size_t>(arrival_.Width());
      for (std::int32_t y = 0; y < arrival_.Height() && arrival_.WaitForRows(y + 1); ++y) {
        std::vector<PixelColor> scratch(width);
        const std::uint8_t* start = arrival_.Row(y, scratch);
        std::vector<PixelColor> row(width);
        for (std::size_t x = 0; x < width; ++x)
          row[x] = {start[3 * x], start[3 * x + 1], start[3 * x + 2]};
        told.push_back(row);
      }
    }
    loader.join();
    begun = arrival_.Begun();
    EXPECT_FALSE(failure_);
  }

  bool begun = false;
  std::vector<std::vector<PixelColor>> told;  // each row as it was when told complete

 private:
  RowArrival arrival_;
  std::exception_ptr failure_;
};

class FormatTest : public bmp_test::PictureFileTest {
 protected:
  // The picture has exactly the pixels of `rows` (from the top).
  void ExpectRows(const std::vector<std::vector<PixelColor>>& rows) {
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(picture_.Height(), static_cast<std::int32_t>(rows.size()));
    ASSERT_EQ(picture_.Width(), static_cast<std::int32_t>(rows.front().size()));
    std::vector<PixelColor> row(rows.front().size());
    for (std::size_t y = 0; y < rows.size(); ++y) {
      RowAt(picture_, 0, static_cast<std::int32_t>(y), row);
      for (std::size_t x = 0; x < row.size(); ++x) {
        ASSERT_EQ(row[x], rows[y][x]) << "pixel " << x << ", " << y << ": " << int{row[x].red}
                                      << "," << int{row[x].green} << "," << int{row[x].blue};
      }
    }
  }

  // Each fixture loads with the pixels its library's own decoder wrote beside it.
  void ExpectLikeTheirDecoder(std::initializer_list<const char*> names, const char* suffix) {
    for (const char* name : names) {
      SCOPED_TRACE(name);
      Load(Fixture(name));
      ExpectRows(PnmRows(Fixture(std::string(name) + suffix)));
    }
  }

  // Loaded with a row arrival, the picture's rows are told complete from the top, each holding
  // its final pixels when told; or, unless `told`, the arrival never begins.
  void ExpectRowsToldFromTheTop(const std::string& bytes, bool told) {
    const RowRecorder recorder(picture_, Write(bytes, "rows"));
    EXPECT_EQ(recorder.begun, told);
    if (!told) return;
    ASSERT_EQ(recorder.told.size(), static_cast<std::size_t>(picture_.Height()));
    std::vector<PixelColor> row(static_cast<std::size_t>(picture_.Width()));
    for (std::size_t y = 0; y < recorder.told.size(); ++y) {
      RowAt(picture_, 0, static_cast<std::int32_t>(y), row);
      EXPECT_EQ(recorder.told[y], row) << "row " << y;
    }
  }

  // The load fails with `message` (EInvalidGraphic) and leaves the picture loaded before.
  void ExpectRefused(const std::string& bytes, const std::string& message) {
    Load(bmp_test::Bmp24({{{1, 2, 3}}}));
    ExpectFailure(bytes, FailureClass::EInvalidGraphic, message);
    ASSERT_EQ(picture_.Width(), 1);
    EXPECT_EQ(PixelAt(picture_, 0, 0), (PixelColor{1, 2, 3}));
  }

  struct RefusedFile {
    const char* name;
    std::string bytes;
    std::string message;
  };
  void ExpectEachRefused(const std::vector<RefusedFile>& files) {
    for (const RefusedFile& file : files) {
      SCOPED_TRACE(file.name);
      ExpectRefused(file.bytes, file.message);
    }
  }
};

TEST_F(FormatTest, EachFormatByItsSignatureWhateverTheName) {
  const struct {
    const char* name;
    const PictureFormat* format;
    std::string bytes;
  } cases[] = {
      {"JPEG", FormatNamed("JPEG"), "\xFF\xD8\xFF\xE0rest"},
      {"GIF87a", FormatNamed("GIF"), "GIF87a......"},
      {"GIF89a", FormatNamed("GIF"), "GIF89a......"},
      {"WebP", FormatNamed("WebP"), std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)},
      {"RIFF of another form", FormatNamed("BMP"), std::string("RIFF\x10\0\0\0WAVEfmt ", 16)},
      {"GIF90a", FormatNamed("BMP"), "GIF90a......"},
      {"GIF88a", FormatNamed("BMP"), "GIF88a......"},  // only the two versions GIF has
      {"RIFF cut before its form type", FormatNamed("BMP"), std::string("RIFF\x10\0\0\0WEB", 11)},
      {"FF D8 alone", FormatNamed("BMP"), "\xFF\xD8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* start = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const PictureFormat* expected = c.format != nullptr ? c.format : FormatNamed("BMP");
    EXPECT_EQ(FormatOfStart({start, std::min(c.bytes.size(), kLongestSignature)}).name,
              expected->name);
  }
}

#if MOZAIKATOR_WITH_JPEG

std::string Be16(unsigned value) {
  return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

TEST_F(FormatTest, JpegOfEveryKindGivesDjpegsPixels) {
  ExpectLikeTheirDecoder(
      {"baseline-420.jpg", "baseline-422.jpg", "baseline-444.jpg", "progressive.jpg",
       "arithmetic.jpg", "grey.jpg", "rgb.jpg", "restart.jpg"},
      ".pnm");
}

// CMYK and YCCK pictures as Adobe programs write them (inverted samples, an Adobe marker),
// made here with libjpeg-turbo's encoder from flat 8 x 8 blocks at quality 100, which come back
// exactly: red = C x K / 255, and so on, rounded to the nearest.
std::string JpegOfInk(const std::vector<std::array<std::uint8_t, 4>>& blocks, J_COLOR_SPACE space) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(8 * blocks.size());
  info.image_height = 8;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, space);
  jpeg_set_quality(&info, 100, TRUE);
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row;
  for (const auto& block : blocks) {
    for (int x = 0; x < 8; ++x) row.insert(row.end(), block.begin(), block.end());
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

TEST_F(FormatTest, JpegInkBecomesRedGreenBlue) {
  auto ink = [](const std::array<std::uint8_t, 4>& s) {
    auto times = [&](int c) {
      return static_cast<std::uint8_t>((s[static_cast<std::size_t>(c)] * s[3] + 127) / 255);
    };
    return PixelColor{times(0), times(1), times(2)};
  };
  // CMYK: every channel its own value, full and no ink, and products that round either way.
  const std::vector<std::array<std::uint8_t, 4>> cmyk = {
      {255, 128, 0, 200}, {10, 250, 77, 255}, {255, 255, 255, 0}, {3, 129, 254, 127}};
  // YCCK keeps grey ink (C = M = Y) exact through its colour transform.
  const std::vector<std::array<std::uint8_t, 4>> ycck = {
      {90, 90, 90, 30}, {255, 255, 255, 128}, {0, 0, 0, 255}, {201, 201, 201, 77}};
  for (const auto& [space, blocks] : {std::pair{JCS_CMYK, cmyk}, std::pair{JCS_YCCK, ycck}}) {
    SCOPED_TRACE(space == JCS_CMYK ? "CMYK" : "YCCK");
    Load(JpegOfInk(blocks, space));
    std::vector<std::vector<PixelColor>> rows(8);
    for (auto& row : rows) {
      for (const auto& block : blocks) row.insert(row.end(), 8, ink(block));
    }
    ExpectRows(rows);
  }
}

TEST_F(FormatTest, JpegRowsAreToldCompleteFromTheTop) {
  // A picture's rows may be used while the rest is decoded; a multi-scan file's come once all
  // its scans are read, still from the top.
  ExpectRowsToldFromTheTop(Fixture("baseline-420.jpg"), true);
  ExpectRowsToldFromTheTop(Fixture("progressive.jpg"), true);
  ExpectRowsToldFromTheTop(JpegOfInk({{255, 128, 0, 200}, {3, 129, 254, 127}}, JCS_CMYK), true);
}

TEST_F(FormatTest, DamagedJpegIsRefused) {
  // A frame header of 65500 x 65500 and a scan header: the size is refused before the tables
  // that decoding would need are missed.
  const std::string huge =
      std::string("\xFF\xD8\xFF\xC0\x00\x11\x08", 7) + Be16(65500) + Be16(65500) +
      std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10) +
      std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
  ExpectEachRefused({
      {"cut inside the image data", Fixture("cut.jpg"),
       "JPEG image is not valid: Premature end of input file"},
      {"the signature alone", "\xFF\xD8\xFF",
       "JPEG image is not valid: Premature end of input file"},
      {"12-bit samples", Fixture("precision12.jpg"),
       "JPEG image is not valid: Unsupported JPEG data precision 12"},
      {"no frame before the scan",
       std::string("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12),
       "JPEG image is not valid: Invalid JPEG file structure: SOS before SOF"},
      {"65500 x 65500", huge, "JPEG image has more than 268435456 pixels"},
  });
}

TEST_F(FormatTest, JpegOfMoreThan500ScansIsRefused) {
  // A DC scan and 499 or 500 scans of end-of-band runs: mid grey.
  Load(runaway::JpegOfEmptyScans(9, 8, 499));
  ExpectRows(std::vector<std::vector<PixelColor>>(8, std::vector<PixelColor>(9, {128, 128, 128})));
  ExpectRefused(runaway::JpegOfEmptyScans(9, 8, 500), "JPEG image has more than 500 scans");
}

// The offset of the `index`th scan header (0 the first) of a JPEG file.
std::size_t ScanAt(const std::string& bytes, int index) {
  std::size_t at = 0;
  for (int i = 0; i <= index; ++i) at = bytes.find("\xFF\xDA", i == 0 ? 0 : at + 2);
  return at;
}

// A grey picture stored in one scan for each of its three components (a multi-scan file that
// is not progressive).
std::string JpegOfComponentScans() {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  static jpeg_scan_info scans[3] = {};
  for (int i = 0; i < 3; ++i) scans[i] = {1, {i}, 0, 63, 0, 0};
  info.scan_info = scans;
  info.num_scans = 3;
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(16 * 3);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>(i * 5);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

TEST_F(FormatTest, JpegWhoseImageDataEndsEarlyIsRefusedWithOrWithoutTheEndMarker) {
  // One rule: a file converts when its image data is complete, whether or not it ends with
  // the end marker FF D9; a scan whose data ends before its last block, or a component left
  // without any scan, is refused, whatever follows.
  const std::string eof = "JPEG image is not valid: Premature end of input file";
  const std::string marker =
      "JPEG image is not valid: Corrupt JPEG data: premature end of data segment";
  const std::string endMarker = "\xFF\xD9";
  const std::string baseline = Fixture("baseline-420.jpg");
  const std::string progressive = Fixture("progressive.jpg");
  const std::string components = JpegOfComponentScans();
  const std::size_t lastScan = ScanAt(progressive, 9);
  ASSERT_EQ(ScanAt(progressive, 10), std::string::npos);
  const std::size_t secondComponent = ScanAt(components, 1);
  ASSERT_NE(secondComponent, std::string::npos);
  ExpectEachRefused({
      {"baseline cut in its headers", Fixture("cut.jpg"), eof},
      {"baseline cut in its headers, then the end marker", Fixture("cut.jpg") + endMarker, eof},
      {"baseline cut in its data", baseline.substr(0, ScanAt(baseline, 0) + 100), eof},
      {"baseline cut in its data, then the end marker",
       baseline.substr(0, ScanAt(baseline, 0) + 100) + endMarker, marker},
      {"progressive cut in its last scan", progressive.substr(0, lastScan + 40), eof},
      {"progressive cut in its last scan, then the end marker",
       progressive.substr(0, lastScan + 40) + endMarker, marker},
      // Whole scans, then a table cut short: the end marker after it is the table's bytes.
      {"progressive cut in a table between scans", progressive.substr(0, lastScan - 1), eof},
      {"progressive cut in a table between scans, then the end marker",
       progressive.substr(0, lastScan - 1) + endMarker, eof},
      {"one scan a component, cut after the first", components.substr(0, secondComponent), eof},
      {"one scan a component, cut after the first, then the end marker",
       components.substr(0, secondComponent) + endMarker, marker},
      // Arithmetic-coded data may end at any marker by its own rule: where the end marker is
      // missing, a cut cannot be told from a whole file.
      {"arithmetic without the end marker",
       Fixture("arithmetic.jpg").substr(0, Fixture("arithmetic.jpg").size() - 2), eof},
  });
  // Complete image data without the end marker: the pixels of the whole file.
  for (const char* name : {"baseline-420.jpg", "progressive.jpg", "restart.jpg"}) {
    SCOPED_TRACE(name);
    const std::string whole = Fixture(name);
    ASSERT_EQ(whole.substr(whole.size() - 2), endMarker);
    Load(whole.substr(0, whole.size() - 2));
    ExpectRows(PnmRows(Fixture(std::string(name) + ".pnm")));
  }
  Load(components.substr(0, components.size() - 2));
  Load(components);
  // Data lost inside the scan, before a restart marker, with the rest of the scan behind it:
  // the damage libjpeg-turbo resyncs past, as before.
  const std::string restart = Fixture("restart.jpg");
  const std::size_t restartMarker = restart.find("\xFF\xD0");
  ASSERT_NE(restartMarker, std::string::npos);
  const std::size_t lost = ScanAt(restart, 0) + 40;
  ASSERT_NE(restart[lost - 1], '\xFF');
  Load(restart.substr(0, lost) + restart.substr(restartMarker));
  EXPECT_EQ(picture_.Width(), 21);
  ExpectRefused(restart.substr(0, restartMarker + 10) + endMarker, marker);
  // A progressive file that ends after a whole scan holds every row, coarser: it converts,
  // with or without the end marker, to the same pixels.
  Load(progressive.substr(0, lastScan) + endMarker);
  std::vector<std::vector<PixelColor>> coarse(13, std::vector<PixelColor>(21));
  for (std::size_t y = 0; y < coarse.size(); ++y) {
    RowAt(picture_, 0, static_cast<std::int32_t>(y), coarse[y]);
  }
  Load(progressive.substr(0, lastScan));
  ExpectRows(coarse);
}

#endif  // MOZAIKATOR_WITH_JPEG

#if MOZAIKATOR_WITH_GIF

std::string Le16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// GIF files written byte by byte: a screen, its global table, one image of 8-bit LZW codes
// (every code a pixel, a clear code every 100), so that any index can be stored.
struct GifImage {
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  std::vector<PixelColor> localTable;  // empty: none; else 2, 4, ... 256 entries
  bool interlaced = false;
  std::vector<std::uint8_t> indices;  // in the file's order
};

std::string Table(const std::vector<PixelColor>& table) {
  std::string out;
  for (const PixelColor& c : table) {
    out += {static_cast<char>(c.red), static_cast<char>(c.green), static_cast<char>(c.blue)};
  }
  return out;
}

char TableFlags(const std::vector<PixelColor>& table) {
  if (table.empty()) return 0;
  int bits = 1;
  while ((1u << bits) < table.size()) ++bits;
  return static_cast<char>(0x80 | (bits - 1));
}

std::string Lzw(const std::vector<std::uint8_t>& indices) {
  std::string bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  auto put = [&](unsigned code) {
    buffer |= code << bits;
    bits += 9;
    while (bits >= 8) {
      bytes += static_cast<char>(buffer & 0xFF);
      buffer >>= 8;
      bits -= 8;
    }
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i % 100 == 0) put(256);
    put(indices[i]);
  }
  put(257);
  if (bits > 0) bytes += static_cast<char>(buffer & 0xFF);
  std::string blocks = "\x08";
  for (std::size_t at = 0; at < bytes.size(); at += 255) {
    const std::string part = bytes.substr(at, 255);
    blocks += static_cast<char>(part.size()) + part;
  }
  return blocks + std::string(1, '\0');
}

std::string GifFile(std::uint16_t width, std::uint16_t height,
                    const std::vector<PixelColor>& globalTable, std::uint8_t background,
                    const GifImage& image, const std::string& extensions = "") {
  std::string out = "GIF89a" + Le16(width) + Le16(height) + TableFlags(globalTable) +
                    static_cast<char>(background) + std::string(1, '\0') + Table(globalTable);
  out += extensions + "," + Le16(image.left) + Le16(image.top) + Le16(image.width) +
         Le16(image.height) +
         static_cast<char>(TableFlags(image.localTable) | (image.interlaced ? 0x40 : 0)) +
         Table(image.localTable) + Lzw(image.indices);
  return out + ";";
}

TEST_F(FormatTest, GifInterlacedRowsInTheirPlaces) {
  Load(Fixture("interlaced.gif"));
  const PixelColor a{255, 0, 0}, b{0, 255, 0}, c{0, 0, 255}, d{200, 100, 50};
  ExpectRows({{a, a, b},
              {b, b, c},
              {c, c, d},
              {d, d, a},
              {a, a, b},
              {b, b, c},
              {c, c, d},
              {d, d, a},
              {a, a, b},
              {b, b, c}});
}

TEST_F(FormatTest, GifScreenWithTheFirstImageOnItsBackground) {
  // The image's local table; the transparent index keeps its colour; the second image is
  // not drawn.
  Load(Fixture("framed.gif"));
  const PixelColor g{70, 80, 90}, w{1, 2, 3}, x{4, 5, 6}, y{7, 8, 9}, z{11, 12, 13};
  ExpectRows({{g, g, g, g, g, g, g},
              {g, g, w, x, y, g, g},
              {g, g, z, y, x, g, g},
              {g, g, g, g, g, g, g},
              {g, g, g, g, g, g, g}});
}

TEST_F(FormatTest, GifIsHeldAsIndexesWhereATableColorIsTheBackgrounds) {
  // A 4 x 3 screen with a 2 x 2 image at (1, 1): held as the image's indexes where its table
  // holds the background colour (the global table's entry, or black for an index past it),
  // else as colours; the pixels are the same either way.
  const PixelColor r{255, 0, 0}, g{0, 255, 0}, b{0, 0, 255}, k{0, 0, 0};
  const std::vector<PixelColor> global = {r, g, b, {9, 9, 9}};
  const struct {
    const char* name;
    std::uint8_t background;
    std::vector<PixelColor> local;
    bool indexed;
  } cases[] = {
      {"background in the global table", 1, {}, true},
      {"background black, past the local table", 7, {r, b}, true},
      {"background not in the local table", 3, {r, g}, false},
      {"background black, a full local table without it", 7, std::vector<PixelColor>(256, b),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GifImage image{.left = 1,
                         .top = 1,
                         .width = 2,
                         .height = 2,
                         .localTable = c.local,
                         .indices = {0, 1, 1, 0}};
    Load(GifFile(4, 3, global, c.background, image));
    const std::vector<PixelColor>& table = c.local.empty() ? global : c.local;
    const PixelColor back = c.background < global.size() ? global[c.background] : k;
    ExpectRows({{back, back, back, back},
                {back, table[0], table[1], back},
                {back, table[1], table[0], back}});
    EXPECT_EQ(dynamic_cast<const IndexedRows*>(&picture_.Rows()) != nullptr, c.indexed);
  }
}

TEST_F(FormatTest, GifIndicesPastTheirTableAndImagesPastTheScreen) {
  const PixelColor k{0, 0, 0}, r{200, 0, 0}, v{0, 200, 0}, l{1, 1, 1};
  // Indices past a table of two are black; the background index past the global table too.
  Load(GifFile(3, 2, {r, v}, 7, {.width = 3, .height = 1, .indices = {0, 1, 200}}));
  ExpectRows({{r, v, k}, {k, k, k}});
  // No table at all: every pixel black.
  Load(GifFile(2, 1, {}, 0, {.width = 2, .height = 1, .indices = {0, 1}}));
  ExpectRows({{k, k}});
  // An image that runs past the screen's right and bottom edges: only what lies on the screen.
  Load(GifFile(3, 2, {r, v}, 1,
               {.left = 2,
                .top = 1,
                .width = 2,
                .height = 2,
                .localTable = {l, l, k, k},
                .indices = {0, 0, 0, 0}}));
  ExpectRows({{v, v, v}, {v, v, l}});
}

TEST_F(FormatTest, GifRowsOfEveryLengthKeepEachPixelsColor) {
  // Rows of 1 to 11 pixels, one column in from the screen's left edge, every pixel its own
  // colour: the pixels of a row are stored several at a time, the last one alone.
  std::vector<PixelColor> table;
  for (int i = 0; i < 64; ++i) {
    table.push_back({static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(255 - i),
                     static_cast<std::uint8_t>(i * 3 + 1)});
  }
  const PixelColor background = table[63];
  for (std::uint16_t width = 1; width <= 11; ++width) {
    SCOPED_TRACE(width);
    GifImage image{.left = 1, .top = 0, .width = width, .height = 2};
    std::vector<std::vector<PixelColor>> rows(2);
    for (std::size_t y = 0; y < 2; ++y) {
      rows[y].push_back(background);
      for (std::size_t x = 0; x < width; ++x) {
        const auto index = static_cast<std::uint8_t>((x * 7 + y * 13) % 63);
        image.indices.push_back(index);
        rows[y].push_back(table[index]);
      }
      rows[y].push_back(background);
    }
    Load(GifFile(static_cast<std::uint16_t>(width + 2), 2, table, 63, image));
    ExpectRows(rows);
  }
}

TEST_F(FormatTest, GifBackgroundOfEveryWidth) {
  // The background is filled a few large copies at a time: margins of 0 to 9 pixels on either
  // side of a one-pixel image, rows above and below it, and a screen with no image at all.
  const PixelColor g{70, 80, 90}, w{1, 2, 3};
  for (std::uint16_t margin = 0; margin <= 9; ++margin) {
    SCOPED_TRACE(margin);
    const auto width = static_cast<std::uint16_t>(2 * margin + 1);
    Load(GifFile(width, 3, {g, w}, 0,
                 {.left = margin, .top = 1, .width = 1, .height = 1, .indices = {1}}));
    std::vector<std::vector<PixelColor>> rows(3, std::vector<PixelColor>(width, g));
    rows[1][margin] = w;
    ExpectRows(rows);
    std::string empty = "GIF89a" + Le16(width) + Le16(2) + std::string(1, '\x80') +
                        std::string(1, '\x01') + std::string(1, '\0') + std::string{70, 80, 90} +
                        std::string{1, 2, 3} + ";";
    Load(empty);
    ExpectRows(std::vector<std::vector<PixelColor>>(2, std::vector<PixelColor>(width, w)));
  }
}

TEST_F(FormatTest, GifRowsAreToldCompleteFromTheTop) {
  // A picture's rows may be used while the rest is decoded: each told complete holds its final
  // pixels, the screen's background around the image included.  Interlaced images are told
  // nothing, their rows coming in passes.
  const PixelColor r{200, 0, 0}, v{0, 200, 0}, l{1, 1, 1};
  const struct {
    const char* name;
    std::string bytes;
    bool told;
  } cases[] = {
      {"image inside the screen", Fixture("framed.gif"), true},
      {"image past the screen's bottom",
       GifFile(3, 3, {r, v}, 1,
               {.left = 1,
                .top = 1,
                .width = 2,
                .height = 3,
                .localTable = {l, l},
                .indices = {0, 0, 0, 0, 0, 0}}),
       true},
      {"interlaced", Fixture("interlaced.gif"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRowsToldFromTheTop(c.bytes, c.told);
  }
}

TEST_F(FormatTest, GifTransparentIndexKeepsItsColor) {
  // A graphic control extension that makes index 0 transparent, and a comment, before the image.
  const PixelColor r{200, 0, 0}, v{0, 200, 0};
  const std::string control = std::string("!\xF9\x04\x01\x00\x00\x00\x00", 8);
  const std::string comment = std::string(
      "!\xFE\x04"
      "ahoj\x00",
      8);
  Load(GifFile(2, 1, {r, v}, 1, {.width = 2, .height = 1, .indices = {0, 1}}, control + comment));
  ExpectRows({{r, v}});
}

TEST_F(FormatTest, DamagedGifIsRefused) {
  const std::string sound = Fixture("framed.gif");
  ExpectEachRefused({
      {"cut inside the image data", sound.substr(0, 40),
       "GIF image is not valid: Failed to read from given file"},
      {"the signature alone", "GIF89a", "GIF image is not valid: No screen descriptor detected"},
      {"an unknown record", sound.substr(0, 13 + 12) + "X",
       "GIF image is not valid: Wrong record type detected"},
      {"65535 x 65535", "GIF89a" + Le16(65535) + Le16(65535) + std::string(3, '\0') + ";",
       "GIF image has more than 268435456 pixels"},
  });
}

TEST_F(FormatTest, GifScreenOfNoWidthOrHeightIsRefused) {
  const GifImage image{.width = 1, .height = 1, .indices = {0}};
  const PixelColor r{200, 0, 0}, v{0, 200, 0};
  ExpectEachRefused({
      {"0 x 0", GifFile(0, 0, {r, v}, 0, image), "GIF image is not valid: invalid screen width"},
      {"0 x 5", GifFile(0, 5, {r, v}, 0, image), "GIF image is not valid: invalid screen width"},
      {"5 x 0", GifFile(5, 0, {r, v}, 0, image), "GIF image is not valid: invalid screen height"},
      {"0 x 1, no image", "GIF89a" + Le16(0) + Le16(1) + std::string(3, '\0') + ";",
       "GIF image is not valid: invalid screen width"},
  });
}

TEST_F(FormatTest, GifDecodingEndsWithTheLastImageRowOnTheScreen) {
  // Images of 3 x 1000 whose LZW data stops (with its end code) after the rows that lie on the
  // screen: decoding further would fail.  Each row of the file's order k has colour k % 3.
  const PixelColor c0{10, 0, 0}, c1{0, 20, 0}, c2{0, 0, 30};
  const std::vector<PixelColor> table = {c0, c1, c2, {}};
  auto image = [](bool interlaced, int rows) {
    GifImage result{.width = 3, .height = 1000, .interlaced = interlaced};
    for (int k = 0; k < rows; ++k)
      result.indices.insert(result.indices.end(), 3, static_cast<std::uint8_t>(k % 3));
    return result;
  };
  const struct {
    const char* name;
    std::uint16_t screenHeight;
    GifImage image;
    std::vector<PixelColor> rows;  // the colour of each screen row
  } cases[] = {
      {"two rows of the screen", 2, image(false, 2), {c0, c1}},
      {"interlaced, one row: the first of the first pass", 1, image(true, 1), {c0}},
      // Row 1 is the first of the fourth pass, after 125 + 125 + 250 rows.
      {"interlaced, two rows", 2, image(true, 501), {c0, table[500 % 3]}},
      // Rows 0, 4, 2 and 1, 3 of the passes: 0, 125, 250, 500 and 501 in the file's order.
      {"interlaced, five rows",
       5,
       image(true, 502),
       {c0, table[500 % 3], table[250 % 3], table[501 % 3], table[125 % 3]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(GifFile(3, c.screenHeight, table, 3, c.image));
    std::vector<std::vector<PixelColor>> rows;
    for (const PixelColor& color : c.rows) rows.emplace_back(3, color);
    ExpectRows(rows);
  }
  // One row more than the data holds is still refused.
  ExpectRefused(GifFile(3, 3, table, 3, image(false, 2)),
                "GIF image is not valid: Image EOF detected before image complete");
}

TEST_F(FormatTest, GifOfBillionsOfPixelsOffTheScreenTakesOneRow) {
  // 65535 x 65535 pixels of LZW codes on a screen of 1 x 1: only the first image row is decoded.
  const std::string file = runaway::GifOfOneColor(1, 1, 65535, 65535, false);
  Load(file);
  ExpectRows({{{10, 20, 30}}});
  Load(runaway::GifOfOneColor(1, 1, 65535, 65535, true));
  ExpectRows({{{10, 20, 30}}});
}

#endif  // MOZAIKATOR_WITH_GIF

#if MOZAIKATOR_WITH_WEBP

TEST_F(FormatTest, WebpLossyAndLosslessGiveDwebpsPixels) {
  ExpectLikeTheirDecoder({"lossy.webp", "lossless.webp", "lossy-alpha.webp"}, ".ppm");
}

TEST_F(FormatTest, AnimatedWebpGivesItsFirstFrame) {
  Load(Fixture("animated.webp"));
  ExpectRows(PnmRows(Fixture("source.ppm")));
}

// A WebP file of `width` x `height` pixels of noise over gradients, lossless or of the highest
// lossy quality: its bitstream far longer than the pieces the reader decodes it in.
std::string NoisyWebp(int width, int height, bool lossless) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                3);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    rgb[i] = static_cast<std::uint8_t>((i / 3 % static_cast<std::size_t>(width)) + (noise >> 27));
  }
  std::uint8_t* output = nullptr;
  const std::size_t size =
      lossless ? WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output)
               : WebPEncodeRGB(rgb.data(), width, height, width * 3, 100, &output);
  std::string bytes(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return bytes;
}

TEST_F(FormatTest, WebpRowsAreToldCompleteFromTheTop) {
  // Lossy and lossless, with the alpha not kept, and an animation's first frame on its canvas;
  // and pictures whose bitstream is decoded in many pieces, each row told as it is decoded.
  for (const char* name : {"lossy.webp", "lossless.webp", "lossy-alpha.webp", "animated.webp"}) {
    SCOPED_TRACE(name);
    ExpectRowsToldFromTheTop(Fixture(name), true);
  }
  for (const bool lossless : {false, true}) {
    SCOPED_TRACE(lossless ? "lossless, large" : "lossy, large");
    const std::string bytes = NoisyWebp(1100, 900, lossless);
    ASSERT_GT(bytes.size(), std::size_t{1} << 19);
    ExpectRowsToldFromTheTop(bytes, true);
    // The pixels libwebp's own decoder gives, at once.
    int width = 0;
    int height = 0;
    std::uint8_t* const whole = WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size(), &width, &height);
    ASSERT_NE(whole, nullptr);
    std::vector<std::vector<PixelColor>> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        const std::uint8_t* p = whole + (y * static_cast<std::size_t>(width) + x) * 3;
        rows[y].push_back({p[0], p[1], p[2]});
      }
    }
    WebPFree(whole);
    ExpectRows(rows);
  }
}

// `bytes` with bytes [from, to) overwritten.
std::string Damaged(std::string bytes, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) bytes[i] = '\xA5';
  return bytes;
}

TEST_F(FormatTest, DamagedWebpIsRefused) {
  // An extended header for a canvas of 4194304 x 1: refused before anything else is read.
  const std::string wide = std::string("RIFF\x40\0\0\0WEBPVP8X\x0A\0\0\0\x02\0\0\0", 24) +
                           std::string("\xFF\xFF\x3F\0\0\0", 6) + std::string(40, '\0');
  ExpectEachRefused({
      {"cut", Fixture("cut.webp"), "WebP image is not valid: not enough data"},
      {"the header alone", std::string("RIFF\x40\0\0\0WEBP", 12),
       "WebP image is not valid: not enough data"},
      {"VP8 start code damaged", Damaged(Fixture("lossy.webp"), 23, 24),
       "WebP image is not valid: bitstream error"},
      // The frame's partitions then claim more data than the file has.
      {"VP8 frame header damaged", Damaged(Fixture("lossy.webp"), 30, 60),
       "WebP image is not valid: not enough data"},
      {"4194304 x 1", wide, "WebP image is wider than 2097152 pixels"},
  });
}

TEST_F(FormatTest, WebpChunksAroundItsFirstFrameAreNotKept) {
  // The lossless picture's image chunk in an extended file, among empty chunks of an unknown
  // kind; and a lossy picture whose alpha chunk is damaged (alpha is not read).
  const std::string lossless = Fixture("lossless.webp");
  const std::string image = lossless.substr(12);
  const auto pixels = PnmRows(Fixture("lossless.webp.ppm"));
  for (const auto& [before, after] :
       {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {1000, 0}, {0, 1000}, {3, 100000}}) {
    SCOPED_TRACE(std::to_string(before) + " before, " + std::to_string(after) + " after");
    Load(runaway::PaddedWebp(21, 13, image, before, after));
    ExpectRows(pixels);
  }
  std::string alpha = Fixture("lossy-alpha.webp");
  const std::size_t alphaChunk = alpha.find("ALPH");
  ASSERT_NE(alphaChunk, std::string::npos);
  Load(Damaged(alpha, alphaChunk + 8, alphaChunk + 20));
  ExpectRows(PnmRows(Fixture("lossy-alpha.webp.ppm")));
  // A chunk that claims more than the RIFF chunk holds.
  ExpectRefused(
      runaway::PaddedWebp(21, 13, image.substr(0, 4) + "\xFF\xFF\xFF\x7F" + image.substr(8), 1, 0),
      "WebP image is not valid: bitstream error");
}

#endif  // MOZAIKATOR_WITH_WEBP

#if MOZAIKATOR_WITH_TIFF

// A strip, or a row of tiles, at a time (alphas not kept: the load's default).
TEST_F(FormatTest, TiffRowsAreToldCompleteFromTheTop) {
  for (const char* name :
       {"rgb-lzw.tif", "rgb-deflate-tiles.tif", "rgb-jpeg.tif", "rgba-unassociated.tif"}) {
    SCOPED_TRACE(name);
    ExpectRowsToldFromTheTop(Fixture(name), true);
  }
}

#endif  // MOZAIKATOR_WITH_TIFF

// The header as each reader gives it: the size, the way the rows come, and whether the picture
// carries transparency, found in the header or in front of the pixels.
TEST(PictureHeaders, EachReaderTellsItsSizeRowOrderAndTransparency) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t width, height;
    RowOrder rowOrder;
    bool transparency;
  };
  png_test::Image rgb;
  rgb.width = 3;
  rgb.height = 2;
  rgb.samples.assign(3 * 2 * 3, 7);
  png_test::Image rgba = rgb;
  rgba.colorType = 6;
  rgba.samples.assign(3 * 2 * 4, 7);
  png_test::Image keyed = rgb;
  keyed.beforeImage = png_test::Chunk("tRNS", std::string(6, '\0'));
  png_test::Image keyedLate = rgb;
  keyedLate.afterImage = png_test::Chunk("tRNS", std::string(6, '\0'));
  png_test::Image interlaced = rgb;
  interlaced.interlaced = true;
  std::vector<Case> cases = {
    {"BMP", bmp_test::FourColorPicture(), 2, 2, RowOrder::kBottomUp, false},
    {"PNG", png_test::File(rgb), 3, 2, RowOrder::kTopDown, false},
    {"PNG with alpha", png_test::File(rgba), 3, 2, RowOrder::kTopDown, true},
    {"PNG with tRNS", png_test::File(keyed), 3, 2, RowOrder::kTopDown, true},
    {"PNG with tRNS behind its pixels", png_test::File(keyedLate), 3, 2, RowOrder::kTopDown, false},
    {"PNG interlaced", png_test::File(interlaced), 3, 2, RowOrder::kWhole, false},
#if MOZAIKATOR_WITH_JPEG
    {"JPEG", Fixture("baseline-420.jpg"), 0, 0, RowOrder::kTopDown, false},
#endif
#if MOZAIKATOR_WITH_GIF
    {"GIF", GifFile(2, 1, {}, 0, {.width = 2, .height = 1, .indices = {0, 1}}), 2, 1,
     RowOrder::kTopDown, false},
    {"GIF with a transparent index",
     GifFile(2, 1, {}, 0, {.width = 2, .height = 1, .indices = {0, 1}},
             std::string("!\xF9\x04\x01\x00\x00\x00\x00", 8)),
     2, 1, RowOrder::kTopDown, true},
#endif
#if MOZAIKATOR_WITH_WEBP
    {"WebP", Fixture("lossy.webp"), 0, 0, RowOrder::kTopDown, false},
    {"WebP with alpha", Fixture("lossy-alpha.webp"), 0, 0, RowOrder::kTopDown, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureHeader header =
        HeaderOfBytes({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
    BmpPicture picture;
    LoadBytes(picture, {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
    // A size of 0 stands for the fixture's own, as the load gives it.
    EXPECT_EQ(header.width, c.width != 0 ? c.width : static_cast<std::uint32_t>(picture.Width()));
    EXPECT_EQ(header.height,
              c.height != 0 ? c.height : static_cast<std::uint32_t>(picture.Height()));
    EXPECT_GT(header.width, 0u);
    EXPECT_EQ(header.rowOrder, c.rowOrder);
    EXPECT_EQ(header.transparency, c.transparency);
    EXPECT_EQ(header.orientation, 1);
  }
}

}  // namespace
}  // namespace mozaikator
