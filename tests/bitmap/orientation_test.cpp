// The orientation a picture's file records: found in its Exif record (ExifOrientation), and
// applied by the load, against what Pillow shows of the same files
// (tests/fixtures/formats/make_orientation.py: Pillow's decoding and ImageOps.exif_transpose).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/exif_orientation.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_orientation.h"
#include "bitmap/picture_testing.h"
#include "bitmap/row_arrival.h"
#include "platform/page_buffer.h"
#include "support/format_fixtures.h"
#include "support/png_bytes.h"
#include "support/scratch_directory.h"

namespace mozaikator {
namespace {

using format_test::Fixture;

std::span<const std::uint8_t> Bytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// An Exif record of a TIFF header and one directory, written in either byte order.
struct Entry {
  std::uint16_t tag = 0x0112;
  std::uint16_t type = 3;  // SHORT
  std::uint32_t count = 1;
  std::uint32_t value = 0;  // a SHORT in the field's first two bytes
};

class Record {
 public:
  explicit Record(bool bigEndian) : bigEndian_(bigEndian) {}
  Record& U16(std::uint32_t v) { return Put(v, 2); }
  Record& U32(std::uint32_t v) { return Put(v, 4); }
  Record& Text(const std::string& text) {
    bytes_ += text;
    return *this;
  }
  // The header ("II" or "MM", 42, the directory's offset).
  Record& Header(std::uint32_t directory = 8) {
    return Text(bigEndian_ ? "MM" : "II").U16(42).U32(directory);
  }
  Record& Directory(const std::vector<Entry>& entries, std::uint32_t claimed = UINT32_MAX) {
    U16(claimed != UINT32_MAX ? claimed : static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      U16(e.tag).U16(e.type).U32(e.count);
      if (e.type == 3 && e.count <= 2) {
        U16(e.value).U16(0);
      } else {
        U32(e.value);
      }
    }
    return U32(0);
  }
  std::string Bytes() const { return bytes_; }

 private:
  Record& Put(std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = bigEndian_ ? 8 * (size - 1 - i) : 8 * i;
      bytes_ += static_cast<char>((v >> shift) & 0xFF);
    }
    return *this;
  }
  bool bigEndian_;
  std::string bytes_;
};

std::string Simple(bool bigEndian, std::uint32_t orientation) {
  return Record(bigEndian).Header().Directory({{.value = orientation}}).Bytes();
}

TEST(ExifOrientation, EveryOrientationInBothByteOrdersWithAndWithoutTheExifPrefix) {
  for (const bool bigEndian : {false, true}) {
    for (std::uint32_t o = 1; o <= 8; ++o) {
      SCOPED_TRACE(std::to_string(o) + (bigEndian ? " MM" : " II"));
      EXPECT_EQ(ExifOrientation(Bytes(Simple(bigEndian, o))), o);
      EXPECT_EQ(ExifOrientation(Bytes(std::string("Exif\0\0", 6) + Simple(bigEndian, o))), o);
    }
  }
}

TEST(ExifOrientation, WhatRealFilesHold) {
  const Entry make{.tag = 0x010F, .type = 2, .count = 11, .value = 38};
  const Entry ifd = {.tag = 0x8769, .type = 4, .count = 1, .value = 0};
  struct Case {
    const char* name;
    std::string record;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"among other tags, the text behind the directory",
       Record(true).Header().Directory({make, {.value = 6}, ifd}).Text("Mozaikator").Bytes(), 6},
      {"as LONG", Record(false).Header().Directory({{.type = 4, .value = 8}}).Bytes(), 8},
      {"a SHORT of two values, the first taken",
       Record(false).Header().Directory({{.count = 2, .value = 3}}).Bytes(), 3},
      {"three SHORTs behind the directory",
       Record(true).Header().Directory({{.count = 3, .value = 26}}).U16(5).U16(1).U16(1).Bytes(),
       5},
      {"the directory further on",
       Record(false).Header(12).U32(0xFFFFFFFF).Directory({{.value = 7}}).Bytes(), 7},
      {"a directory that claims more entries than the record holds",
       Record(false).Header().Directory({{.value = 2}}, 40).Bytes(), 2},
      {"the first of two orientation tags",
       Record(false).Header().Directory({{.value = 4}, {.value = 6}}).Bytes(), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExifOrientation(Bytes(c.record)), c.expected);
  }
}

// Damaged, absent or out of range: 1, and nothing read outside the record (the sanitizer
// build watches each case).
TEST(ExifOrientation, DamagedAbsentOrOutOfRangeGivesOne) {
  const std::string six = Simple(false, 6);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"the prefix alone", std::string("Exif\0\0", 6)},
      {"orientation 0", Simple(false, 0)},
      {"orientation 9", Simple(true, 9)},
      {"orientation 65535", Simple(false, 65535)},
      {"a LONG of 6 plus 2^16",
       Record(false).Header().Directory({{.type = 4, .value = 0x10006}}).Bytes()},
      {"type ASCII", Record(false).Header().Directory({{.type = 2, .value = 6}}).Bytes()},
      {"type RATIONAL", Record(false).Header().Directory({{.type = 5, .value = 6}}).Bytes()},
      {"type SSHORT", Record(false).Header().Directory({{.type = 8, .value = 6}}).Bytes()},
      {"no value", Record(false).Header().Directory({{.count = 0, .value = 6}}).Bytes()},
      {"three SHORTs past the end",
       Record(false).Header().Directory({{.count = 3, .value = 30}}).Bytes()},
      {"three SHORTs at offset 2^32 - 1",
       Record(false).Header().Directory({{.count = 3, .value = 0xFFFFFFFF}}).Bytes()},
      {"no orientation tag",
       Record(false).Header().Directory({{.tag = 0x0110, .value = 6}}).Bytes()},
      {"byte order II for MM", "IM" + six.substr(2)},
      {"not 42", Record(false).Text("II").U16(43).U32(8).Directory({{.value = 6}}).Bytes()},
      {"the directory inside the header",
       Record(false).Header(4).Directory({{.value = 6}}).Bytes()},
      {"the directory at 0", Record(false).Header(0).Directory({{.value = 6}}).Bytes()},
      {"the directory past the end", Record(false).Header(200).Directory({{.value = 6}}).Bytes()},
      {"the directory at 2^32 - 1",
       Record(true).Header(0xFFFFFFFF).Directory({{.value = 6}}).Bytes()},
      {"the directory at the very end", Record(true).Header(8).Bytes()},
  };
  // Cut anywhere inside the entry.
  for (std::size_t size = 0; size < 8 + 2 + 12; ++size) {
    cases.emplace_back("cut to " + std::to_string(size) + " bytes", six.substr(0, size));
  }
  for (const auto& [name, record] : cases) {
    SCOPED_TRACE(name);
    // Its own allocation, so that a read past the end is seen.
    const std::vector<std::uint8_t> bytes(record.begin(), record.end());
    EXPECT_EQ(ExifOrientation(bytes), 1);
  }
}

// The rows that Upright makes, for every orientation, against the rule of each: pixel (x, y)
// of the upright picture is the stored pixel named here.  Larger than a tile, with sides that
// end inside one, alphas alongside.
TEST(Orientation, EveryOrientationTurnsColoursAndAlphasByItsRule) {
  constexpr std::int32_t kWidth = 131;
  constexpr std::int32_t kHeight = 70;
  const auto color = [](std::int32_t x, std::int32_t y) {
    return PixelColor{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                      static_cast<std::uint8_t>(x * 7 + y * 3)};
  };
  const auto alpha = [](std::int32_t x, std::int32_t y) {
    return static_cast<std::uint8_t>(x * 5 + y * 11);
  };
  // The stored pixel that upright pixel (x, y) is, W x H stored.
  struct Rule {
    std::int32_t (*x)(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    std::int32_t (*y)(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
  };
  using I = std::int32_t;
  const Rule rules[9] = {
      {},
      {[](I x, I, I, I) { return x; }, [](I, I y, I, I) { return y; }},
      {[](I x, I, I w, I) { return w - 1 - x; }, [](I, I y, I, I) { return y; }},
      {[](I x, I, I w, I) { return w - 1 - x; }, [](I, I y, I, I h) { return h - 1 - y; }},
      {[](I x, I, I, I) { return x; }, [](I, I y, I, I h) { return h - 1 - y; }},
      {[](I, I y, I, I) { return y; }, [](I x, I, I, I) { return x; }},
      {[](I, I y, I, I) { return y; }, [](I x, I, I, I h) { return h - 1 - x; }},
      {[](I, I y, I w, I) { return w - 1 - y; }, [](I x, I, I, I h) { return h - 1 - x; }},
      {[](I, I y, I w, I) { return w - 1 - y; }, [](I x, I, I, I) { return x; }},
  };
  for (std::uint8_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(int{o});
    auto colors = std::make_shared<PageBuffer>(std::size_t{kWidth} * kHeight * 3);
    auto alphas = std::make_shared<PageBuffer>(std::size_t{kWidth} * kHeight);
    auto* c = reinterpret_cast<PixelColor*>(colors->Data());
    auto* a = reinterpret_cast<std::uint8_t*>(alphas->Data());
    for (I y = 0; y < kHeight; ++y) {
      for (I x = 0; x < kWidth; ++x) {
        c[y * kWidth + x] = color(x, y);
        a[y * kWidth + x] = alpha(x, y);
      }
    }
    const std::unique_ptr<const PictureRows> upright =
        Upright(std::make_unique<RgbRows>(kWidth, kHeight, colors, alphas), o);
    const bool swapped = o >= 5;
    ASSERT_EQ(upright->Width(), swapped ? kHeight : kWidth);
    ASSERT_EQ(upright->Height(), swapped ? kWidth : kHeight);
    std::vector<PixelColor> row(static_cast<std::size_t>(upright->Width()));
    for (I y = 0; y < upright->Height(); ++y) {
      upright->ReadRow(0, y, row);
      const std::uint8_t* alphaRow = upright->AlphaRow(y);
      ASSERT_NE(alphaRow, nullptr);
      for (I x = 0; x < upright->Width(); ++x) {
        const I sx = rules[o].x(x, y, kWidth, kHeight);
        const I sy = rules[o].y(x, y, kWidth, kHeight);
        ASSERT_EQ(row[static_cast<std::size_t>(x)], color(sx, sy)) << x << "," << y;
        ASSERT_EQ(alphaRow[x], alpha(sx, sy)) << x << "," << y;
      }
    }
  }
}

TEST(Orientation, OrientationOneAndValuesOutsideTheEightKeepTheRowsAsStored) {
  for (const int o : {0, 1, 9, 255}) {
    auto stored = std::make_unique<RgbRows>(3, 2, std::make_shared<PageBuffer>(18));
    const PictureRows* const kept = stored.get();
    EXPECT_EQ(Upright(std::move(stored), static_cast<std::uint8_t>(o)).get(), kept) << o;
  }
}

// The upright picture `name` shows in Pillow, from its NAME.rgba.
void ExpectPicture(const BmpPicture& picture, const std::string& name) {
  const format_test::RgbaPicture expected = format_test::RgbaOf(name);
  ASSERT_TRUE(expected.complete) << name;
  ASSERT_EQ(picture.Width(), expected.width);
  ASSERT_EQ(picture.Height(), expected.height);
  for (std::int32_t y = 0; y < expected.height; ++y) {
    for (std::int32_t x = 0; x < expected.width; ++x) {
      EXPECT_EQ(PixelAt(picture, x, y),
                expected.colors[static_cast<std::size_t>(y * expected.width + x)])
          << x << "," << y;
    }
  }
}

std::vector<std::string> Extensions() {
  std::vector<std::string> extensions = {".png"};
#if MOZAIKATOR_WITH_JPEG
  extensions.push_back(".jpg");
#endif
#if MOZAIKATOR_WITH_WEBP
  extensions.push_back(".webp");
#endif
  return extensions;
}

// Each of the eight orientations in each format: applied, the picture Pillow shows; not
// applied, the pixels as stored (those of the file whose orientation is 1: the same pixels).
TEST(Orientation, EachFormatsRecordIsAppliedAsPillowShowsIt) {
  for (const std::string& extension : Extensions()) {
    for (int o = 1; o <= 8; ++o) {
      const std::string name = "orient" + std::to_string(o) + extension;
      SCOPED_TRACE(name);
      const std::string file = Fixture(name);
      EXPECT_EQ(HeaderOfBytes(Bytes(file)).orientation, o);
      BmpPicture picture;
      LoadBytes(picture, Bytes(file), nullptr, PictureOptions{.applyOrientation = true});
      ExpectPicture(picture, name);
      LoadBytes(picture, Bytes(file), nullptr, PictureOptions{.applyOrientation = false});
      ExpectPicture(picture, "orient1" + extension);
    }
  }
}

// A picture to be shrunk is turned upright first: its mosaic is that of the upright pixels,
// whichever rows the reader would shrink as they come (JPEG's one at a time among them).
TEST(Orientation, TurnedBeforeShrinking) {
  PictureOptions bounds;
  bounds.applyOrientation = true;
  bounds.maxWidth = 3;
  bounds.maxHeight = 3;
  for (const std::string& extension : Extensions()) {
    for (int o = 1; o <= 8; ++o) {
      const std::string name = "orient" + std::to_string(o) + extension;
      SCOPED_TRACE(name);
      const format_test::RgbaPicture upright = format_test::RgbaOf(name);
      ASSERT_TRUE(upright.complete);
      std::vector<std::vector<PixelColor>> rows;
      for (std::int32_t y = 0; y < upright.height; ++y) {
        const auto first = upright.colors.begin() + y * upright.width;
        rows.emplace_back(first, first + upright.width);
      }
      const std::string bmp = format_test::Bmp24Of(rows);
      BmpPicture expected;
      LoadBytes(expected, Bytes(bmp), nullptr, bounds);
      BmpPicture picture;
      LoadBytes(picture, Bytes(Fixture(name)), nullptr, bounds);
      ASSERT_EQ(picture.Width(), expected.Width());
      ASSERT_EQ(picture.Height(), expected.Height());
      ASSERT_LT(picture.Width() * picture.Height(), upright.width * upright.height);
      for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
          EXPECT_EQ(PixelAt(picture, x, y), PixelAt(expected, x, y)) << x << "," << y;
        }
      }
    }
  }
}

// Rows that are turned upright are not those stored: none arrives before the load is over,
// and the picture loaded is upright.  Without the orientation applied, rows of the top-down
// formats arrive as before.
TEST(Orientation, TurnedRowsNeverArriveEarly) {
  const testing::ScratchDirectory scratch;
  std::vector<std::string> topDown = {".png"};
#if MOZAIKATOR_WITH_JPEG
  topDown.push_back(".jpg");
#endif
  for (const std::string& extension : topDown) {
    for (const bool apply : {true, false}) {
      const std::string name = "orient6" + extension;
      SCOPED_TRACE(name + (apply ? " applied" : " as stored"));
      const std::string path = (scratch.Path() / name).string();
      std::ofstream(path, std::ios::binary) << Fixture(name);
      RowArrival arrival;
      BmpPicture picture;
      picture.Load(path, &arrival, PictureOptions{.applyOrientation = apply});
      EXPECT_EQ(arrival.Begun(), !apply);
      ExpectPicture(picture, apply ? name : "orient1" + extension);
    }
  }
}

// A PNG's eXIf chunk counts in front of the image data only; one behind it, like a damaged
// record, leaves the picture as stored.
TEST(Orientation, PngExifBehindTheImageDataOrDamagedIsOrientationOne) {
  png_test::Image image;
  image.width = 3;
  image.height = 2;
  image.depth = 8;
  image.colorType = 2;
  for (int i = 0; i < 3 * 2 * 3; ++i) image.samples.push_back(static_cast<std::uint16_t>(i * 10));
  const std::string record = Simple(true, 6);
  struct Case {
    const char* name;
    std::string beforeImage;
    std::string afterImage;
    std::int32_t width;
  };
  const Case cases[] = {
      {"in front", png_test::Chunk("eXIf", record), "", 2},
      {"behind", "", png_test::Chunk("eXIf", record), 3},
      {"cut short", png_test::Chunk("eXIf", record.substr(0, 19)), "", 3},
      {"orientation 9", png_test::Chunk("eXIf", Simple(false, 9)), "", 3},
      {"the second of two",
       png_test::Chunk("eXIf", Simple(false, 1)) + png_test::Chunk("eXIf", record), "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image.beforeImage = c.beforeImage;
    image.afterImage = c.afterImage;
    const std::string file = png_test::File(image);
    BmpPicture picture;
    LoadBytes(picture, Bytes(file), nullptr, PictureOptions{.applyOrientation = true});
    EXPECT_EQ(picture.Width(), c.width);
  }
}

#if MOZAIKATOR_WITH_JPEG
// The first APP1 marker that holds an Exif record counts; other APP1 markers (XMP), a damaged
// record or a second one change nothing.  A JPEG file without Exif (baseline-444.jpg, 21 x 13)
// with APP1 markers put in front of its own.
TEST(Orientation, JpegTakesTheFirstExifMarker) {
  const std::string plain = Fixture("baseline-444.jpg");
  const auto app1 = [](const std::string& content) {
    const std::size_t length = content.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
           static_cast<char>(length & 0xFF) + content;
  };
  const std::string exif6 = std::string("Exif\0\0", 6) + Simple(false, 6);
  const std::string exif3 = std::string("Exif\0\0", 6) + Simple(true, 3);
  struct Case {
    const char* name;
    std::string markers;
    int orientation;
  };
  const Case cases[] = {
      {"one", app1(exif6), 6},
      {"behind XMP", app1(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)) + app1(exif6), 6},
      {"behind an empty APP1", app1("") + app1(exif6), 6},
      {"the first of two", app1(exif3) + app1(exif6), 3},
      {"cut short", app1(exif6.substr(0, 20)) + app1(exif3), 1},
      {"orientation 0", app1(std::string("Exif\0\0", 6) + Simple(false, 0)), 1},
      {"of 65533 bytes, the largest", app1(exif6 + std::string(65533 - exif6.size(), '\x55')), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = plain.substr(0, 2) + c.markers + plain.substr(2);
    EXPECT_EQ(HeaderOfBytes(Bytes(file)).orientation, c.orientation);
    BmpPicture picture;
    LoadBytes(picture, Bytes(file), nullptr, PictureOptions{.applyOrientation = true});
    EXPECT_EQ(picture.Width(), c.orientation >= 5 ? 13 : 21);
  }
}
#endif

#if MOZAIKATOR_WITH_WEBP
// A WebP file's EXIF chunk counts where its VP8X chunk says the file has one; a damaged one is
// orientation 1 and never refuses the picture.  orient6.webp holds VP8X (at 12), VP8L (at 30)
// and EXIF (at 80, 49 bytes).
TEST(Orientation, WebpExifChunkWhereTheFileSaysItHasOne) {
  const std::string file = Fixture("orient6.webp");
  ASSERT_EQ(file.substr(80, 4), "EXIF");
  const auto changed = [&file](std::size_t at, const std::string& bytes) {
    std::string copy = file;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  struct Case {
    const char* name;
    std::string file;
    int orientation;
  };
  const Case cases[] = {
      {"as made", file, 6},
      {"the VP8X flag off", changed(20, std::string(1, '\0')), 1},
      {"the chunk longer than the file", changed(84, "\xFF\0\0\0"), 1},
      {"the record cut short", changed(84, std::string("\x0A\0\0\0", 4)), 1},
      {"another chunk in its place", changed(80, "XMP "), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeaderOfBytes(Bytes(c.file)).orientation, c.orientation);
    BmpPicture picture;
    LoadBytes(picture, Bytes(c.file), nullptr, PictureOptions{.applyOrientation = true});
    EXPECT_EQ(picture.Width(), c.orientation >= 5 ? 5 : 7);
  }
}
#endif

}  // namespace
}  // namespace mozaikator
