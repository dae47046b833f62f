/*
 * Builds small run-length coded BMP files in memory, loads them and checks the decoded pixels.
 * RunLengthFile puts headers and a 16-colour table before the coded bytes, the fixture loads the
 * result into picture_, and Render turns that into rows of text to compare with the expected ones.
 * The coded rows run from the bottom up while the expected text starts at the top, so the first
 * codes describe the last string. Further tests cover rows asked for in different orders, several
 * readers on one picture, and sizes at and beyond the limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <thread>
#include <string>
#include <vector>

#include "bitmap/picture_testing.h"
#include "bitmap/picture.h"
#include "picture_file_test.h"

namespace mozaikator {
namespace {

using namespace bmp_test;

// These go into the header's compression field; RunLengthFile chooses between them by the bit
// count.
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
// Sixteen entries let Render show each with one hexadecimal digit, and cover all indexes that four
// bits can hold. Eight-bit data can still name an index beyond the table.
constexpr int kTableColors = 16;

// Colour-table entry i; no entry is black, so black always means "not supplied".
PixelColor TableColor(int i) {
  // Red is the index plus one, so it alone tells the entries apart and is never 0. The largest
  // values are 16, 115 and 215, so none overflows a byte.
  return PixelColor{static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(100 + i),
                    static_cast<std::uint8_t>(200 + i)};
}

// The image size is that of `data` unless given.
std::string RunLengthFile(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                          const std::string& data,
                          std::optional<std::uint32_t> sizeImage = std::nullopt) {
  std::string table;
  for (int i = 0; i < kTableColors; ++i) table += Entry(TableColor(i));
  // Any bit count other than 8 is marked as the four-bit coding. A given sizeImage is written as
  // it is, even 0 or a value smaller than the data, which lets a case test how the header limits
  // the reading.
  const Info info{.width = width,
                  .height = height,
                  .bitCount = bitCount,
                  .compression = bitCount == 8 ? kBiRle8 : kBiRle4,
                  .sizeImage = sizeImage.value_or(static_cast<std::uint32_t>(data.size())),
                  .clrUsed = kTableColors};
  return File(info, table + data);
}

// The picture as text, top row first: a hexadecimal digit per table colour, "." for black.
std::vector<std::string> Render(const BmpPicture& picture) {
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    std::string row;
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      const PixelColor color = PixelAt(picture, x, y);
      // A colour that is neither black nor in the table stays a question mark, so a wrongly
      // decoded pixel shows up in the comparison instead of passing for a missing one.
      char c = color == kBlack ? '.' : '?';
      for (int i = 0; i < kTableColors; ++i) {
        if (color == TableColor(i)) c = "0123456789ABCDEF"[i];
      }
      row += c;
    }
    rows.push_back(row);
  }
  return rows;
}

using RunLengthTest = PictureFileTest;

// One stream of codes with the picture it must give. The width and height are fixed by the test
// that loads it, and the expected rows must match them.
struct Case {
  const char* what;
  std::string data;
  std::vector<std::string> expected;  // top row first
  std::optional<std::uint32_t> sizeImage = std::nullopt;
};

// A pair is a count and an index. After a count of 0 the second byte is a command: 0 ends the
// line, 1 ends the picture, 2 moves by the next two bytes (right, then up), and a larger number is
// that many literal indexes, padded to an even number of bytes.
TEST_F(RunLengthTest, Rle8Codes) {
  // The pictures are 4 x 3. In the first delta case one pixel leaves x at 1, and the move by 2 and
  // 1 puts the next at x 3 one row up. With image size 0, 4 x 3 = 12 of the 14 bytes count, so the
  // last pair is not drawn. An absolute run that is too wide still uses up all its bytes, so the
  // pair after it is read from the right place.
  const Case cases[] = {
      {"runs, end of line, end of picture",
       Bytes({2, 1, 2, 2, 0, 0, 4, 3, 0, 0, 1, 4, 0, 1}),
       {"4...", "3333", "1122"}},
      {"absolute run padded to a word",
       Bytes({0, 3, 5, 6, 7, 0, 1, 8, 0, 1}),
       {"....", "....", "5678"}},
      {"delta to a later row", Bytes({1, 1, 0, 2, 2, 1, 1, 2, 0, 1}), {"....", "...2", "1..."}},
      {"delta within the row", Bytes({1, 1, 0, 2, 2, 0, 1, 2, 0, 1}), {"....", "....", "1..2"}},
      {"end of picture leaves the rest black", Bytes({1, 1, 0, 1, 4, 2}), {"....", "....", "1..."}},
      {"data ends without end of picture", Bytes({4, 1, 0, 0, 2, 2}), {"....", "22..", "1111"}},
      {"index beyond the table", Bytes({1, 20, 1, 255, 2, 3}), {"....", "....", "..33"}},
      {"image size cuts the data", Bytes({1, 1, 1, 2, 0, 1}), {"....", "....", "1..."}, 2},
      {"image size 0 reads Stride x Height bytes",
       Bytes({1, 1, 0, 2, 0, 1, 1, 2, 0, 0, 1, 3, 1, 4}),
       {"3...", ".2..", "1..."},
       0},
      // Malformed data: clipped to the picture, never wrapped or read past its end.
      {"run past the right edge", Bytes({6, 1, 0, 0, 1, 2, 0, 1}), {"....", "2...", "1111"}},
      {"absolute run past the right edge",
       Bytes({0, 6, 1, 2, 3, 4, 5, 6, 1, 7}),
       {"....", "....", "1234"}},
      {"delta past the right edge",
       Bytes({0, 2, 200, 0, 1, 1, 0, 0, 1, 2}),
       {"....", "2...", "...."}},
      {"delta above the top row", Bytes({1, 1, 0, 2, 0, 5, 1, 2}), {"....", "....", "1..."}},
      {"ends of line above the top row",
       Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 1}),
       {"....", "....", "...."}},
      {"absolute run cut by the end of data", Bytes({1, 1, 0, 5, 2, 3}), {"....", "....", "123."}},
      {"delta cut by the end of data", Bytes({1, 1, 0, 2, 1}), {"....", "....", "1..."}},
      {"lone byte", Bytes({3}), {"....", "....", "...."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(RunLengthFile(4, 3, 8, c.data, c.sizeImage));
    EXPECT_EQ(Render(picture_), c.expected);
  }
}

// Each byte holds two indexes, the high half first, and a run alternates between them. Padding
// counts bytes, not pixels: 3 indexes fill 2 bytes and need none, while 5 fill 3 bytes and take
// one more. In the delta case the run of 3 starts in the last column, so only its first index is
// seen.
TEST_F(RunLengthTest, Rle4Codes) {
  const Case cases[] = {
      {"run alternates its two indexes", Bytes({5, 0x12, 0, 1}), {".....", "12121"}},
      {"absolute run of 3 in 2 bytes",
       Bytes({0, 3, 0x34, 0x50, 1, 0x66, 0, 1}),
       {".....", "3456."}},
      {"absolute run of 5 padded to 4 bytes",
       Bytes({0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 2, 0x77}),
       {"77...", "12345"}},
      {"delta", Bytes({1, 0x10, 0, 2, 3, 1, 3, 0xAB}), {"....A", "1...."}},
      {"absolute run cut by the end of data", Bytes({0, 7, 0x12}), {".....", "12..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(RunLengthFile(5, 2, 4, c.data));
    EXPECT_EQ(Render(picture_), c.expected);
  }
}

TEST_F(RunLengthTest, AnyQueryOrderGivesTheSamePicture) {
  // The bottom row is full, then an end of line and a delta of 1 right and 1 up leave a whole row
  // black and the next one starting at its second pixel.
  Load(RunLengthFile(3, 4, 8, Bytes({3, 1, 0, 0, 0, 2, 1, 1, 2, 2, 0, 0, 3, 3, 0, 1})));
  const std::vector<std::string> expected = {"333", ".22", "...", "111"};
  EXPECT_EQ(Render(picture_), expected);  // top row first: every row a fresh decode
  std::vector<std::string> scanned(4, std::string(3, ' '));
  // Subtracting one from red gives the table index, as TableColor stores the index plus one there.
  for (std::int32_t y = 3; y >= 0; --y) {  // the driver's order: bottom row up
    for (std::int32_t x = 0; x < 3; ++x)
      scanned[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
          PixelAt(picture_, x, y) == kBlack ? '.' : "0123"[PixelAt(picture_, x, y).red - 1];
  }
  EXPECT_EQ(scanned, expected);
  // Single pixels after the full scan, with rows asked for in the order 3, 2, 0, 1, so the decoder
  // has to move both ways.
  EXPECT_EQ(PixelAt(picture_, 1, 3), TableColor(1));
  EXPECT_EQ(PixelAt(picture_, 2, 2), kBlack);
  EXPECT_EQ(PixelAt(picture_, 0, 0), TableColor(3));
  EXPECT_EQ(PixelAt(picture_, 1, 1), TableColor(2));
}

// Each reader keeps a decoded row of its own: readers of one picture, taking turns or each on
// a thread of its own, answer what the picture's own row query does.
TEST_F(RunLengthTest, ReadersOfOnePictureAreIndependent) {
  constexpr std::int32_t kWidth = 40;
  constexpr std::int32_t kHeight = 6;
  std::string data;
  for (int row = 0; row < kHeight; ++row) {
    // Eight runs of five pixels to a row. Row 0 has the indexes 0 to 7 and row 1 has 3 to 10, so a
    // reader that answers from a neighbouring row is noticed.
    for (int x = 0; x < kWidth; x += 5) data += Bytes({5, (row * 3 + x / 5) % kTableColors});
    data += Bytes({0, 0});
  }
  Load(RunLengthFile(kWidth, kHeight, 8, data + Bytes({0, 1})));
  std::vector<std::vector<PixelColor>> expected(kHeight, std::vector<PixelColor>(kWidth));
  for (std::int32_t y = 0; y < kHeight; ++y)
    RowAt(picture_, 0, y, expected[static_cast<std::size_t>(y)]);
  // Were the rows alike, the comparisons below could not tell a wrong row from the right one.
  ASSERT_NE(expected[0], expected[1]);

  // A row read in chunks of `chunk` pixels.
  const auto readChunks = [&](BmpRowReader& reader, std::int32_t y, std::int32_t chunk) {
    std::vector<PixelColor> row(kWidth);
    for (std::int32_t x = 0; x < kWidth; x += chunk) {
      // The last chunk is cut to what is left of the row: chunks of 3 cover 39 of the 40 pixels,
      // and the last one holds a single pixel.
      const auto count = static_cast<std::size_t>(std::min(chunk, kWidth - x));
      reader.Read(x, y, std::span(row).subspan(static_cast<std::size_t>(x), count));
    }
    return row;
  };
  // Single pixels read by two readers in turns, each from another row.
  BmpRowReader first(picture_);
  BmpRowReader second(picture_);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; x += 7) {
      EXPECT_EQ(first.At(x, y), expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
      // With an even height the mirrored row is never the same as y, so the two readers are always
      // on different rows when they take turns.
      const std::int32_t other = kHeight - 1 - y;
      EXPECT_EQ(second.At(x, other),
                expected[static_cast<std::size_t>(other)][static_cast<std::size_t>(x)]);
    }
  }

  // Two threads, each with its own reader, scanning the picture many times over.
  constexpr int kScans = 200;
  // Each thread writes only its own element, and the totals are read after both are joined, so the
  // counters need no lock.
  std::array<int, 2> wrongRows{};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrongRows.size(); ++t) {
    threads.emplace_back([&, t] {
      // The reader belongs to its thread; only the loaded picture and the expected rows are
      // shared, and they are not changed while the threads run.
      BmpRowReader reader(picture_);
      for (int scan = 0; scan < kScans; ++scan) {
        for (std::int32_t y = 0; y < kHeight; ++y) {
          // One thread scans downwards in chunks of 3 and the other upwards in chunks of 4, so
          // they are mostly at different rows and columns.
          const std::int32_t row = t == 0 ? y : kHeight - 1 - y;
          if (readChunks(reader, row, 3 + static_cast<std::int32_t>(t)) !=
              expected[static_cast<std::size_t>(row)]) {
            ++wrongRows[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongRows[0], 0);
  EXPECT_EQ(wrongRows[1], 0);
}

TEST_F(RunLengthTest, RefusedPictures) {
  const std::pair<std::int32_t, std::int32_t> dimensions[] = {
      {4, -3},             // top-down
      {(1 << 21) + 1, 1},  // a decoded row beyond the limit
      {1, (1 << 21) + 1},  // a row index beyond the limit
      {60000, 60000},      // more pixels than a picture may have
  };
  // The coded data is short and well formed, so the size in the header is the only reason for a
  // refusal, for both codings. The last size keeps each side below the limit of 1 << 21 and fails
  // on its 3,600,000,000 pixels.
  for (const auto& [width, height] : dimensions) {
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    ExpectInvalid(RunLengthFile(width, height, 8, Bytes({1, 1, 0, 1})));
    ExpectInvalid(RunLengthFile(width, height, 4, Bytes({1, 1, 0, 1})));
  }
}

TEST_F(RunLengthTest, HugeClaimedPictureLoadsFromAFewBytes) {
  // 16,384 x 16,384: the most pixels a picture may have.
  Load(RunLengthFile(16384, 16384, 8, Bytes({255, 5, 0, 0, 0, 2, 255, 255, 2, 6, 0, 1})));
  EXPECT_EQ(picture_.Width(), 16384);
  EXPECT_EQ(picture_.Height(), 16384);
  // The run of 255 ends at x 254 in the bottom row. The end of line moves to x 0 one row up, and
  // the delta of 255 and 255 leads to x 255, 256 rows above the bottom, where the two pixels of
  // entry 6 begin.
  EXPECT_EQ(PixelAt(picture_, 254, 16383), TableColor(5));
  EXPECT_EQ(PixelAt(picture_, 255, 16383), kBlack);
  EXPECT_EQ(PixelAt(picture_, 255, 16382), kBlack);
  EXPECT_EQ(PixelAt(picture_, 255, 16383 - 256), TableColor(6));
  EXPECT_EQ(PixelAt(picture_, 16383, 0), kBlack);

  // The widest row that is accepted, one pixel less than the width refused in RefusedPictures. Its
  // second pixel is the low half of 0x12.
  Load(RunLengthFile(1 << 21, 1, 4, Bytes({2, 0x12})));
  EXPECT_EQ(PixelAt(picture_, 1, 0), TableColor(2));
}

// A side of 0 is no error even though the data holds a pixel that has no place to go; the other
// side keeps the value from the header.
TEST_F(RunLengthTest, PicturesWithoutPixelsLoad) {
  Load(RunLengthFile(0, 3, 8, Bytes({1, 1, 0, 1})));
  EXPECT_EQ(picture_.Height(), 3);
  Load(RunLengthFile(3, 0, 4, Bytes({1, 1, 0, 1})));
  EXPECT_EQ(picture_.Width(), 3);
}

}  // namespace
}  // namespace mozaikator
