#include "bitmap/row_arrival.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bitmap/picture.h"
#include "bitmap/picture_testing.h"
#include "platform/page_buffer.h"
#include "support/bmp_writer.h"
#include "support/scratch_directory.h"

namespace mozaikator {
namespace {

std::unique_ptr<const PictureRows> RowsOf(std::int32_t width, std::int32_t height) {
  auto rows = std::make_shared<PageBuffer>(static_cast<std::size_t>(width * height * 3));
  for (std::int32_t i = 0; i < width * height * 3; ++i) rows->Data()[i] = static_cast<char>(i);
  return std::make_unique<RgbRows>(width, height, std::move(rows));
}

// A load that ends before any row comes (a failure, or a picture read whole) releases the
// one who waits for rows to begin, and every waiter for rows.
TEST(RowArrival, AnEndWithoutRowsReleasesEveryWaiter) {
  RowArrival arrival;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  waiters.emplace_back([&] {
    EXPECT_FALSE(arrival.AwaitBegin());
    ++released;
  });
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      EXPECT_FALSE(arrival.WaitForRows(1));
      ++released;
    });
  }
  arrival.End();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 4);
  EXPECT_FALSE(arrival.Begun());
}

// Waiters for different rows are each released once their rows are complete, and those
// whose rows never come once the load ends.
TEST(RowArrival, EachWaiterIsReleasedByItsRowsOrByTheEnd) {
  RowArrival arrival;
  constexpr std::int32_t kWidth = 2, kHeight = 8;
  arrival.Begin(RowsOf(kWidth, kHeight));
  EXPECT_TRUE(arrival.AwaitBegin());
  std::vector<int> answers(kHeight + 1, -1);
  std::vector<std::thread> waiters;
  for (std::int32_t count = 1; count <= kHeight; ++count) {
    waiters.emplace_back(
        [&, count] { answers[static_cast<std::size_t>(count)] = arrival.WaitForRows(count); });
  }
  for (std::int32_t count = 1; count <= 5; ++count) {
    arrival.Complete(count);
    std::this_thread::yield();
  }
  arrival.End();
  for (std::thread& waiter : waiters) waiter.join();
  for (std::int32_t count = 1; count <= kHeight; ++count) {
    EXPECT_EQ(answers[static_cast<std::size_t>(count)], count <= 5 ? 1 : 0) << count;
  }
  EXPECT_EQ(arrival.Width(), kWidth);
  EXPECT_EQ(arrival.Height(), kHeight);
  std::vector<PixelColor> scratch(kWidth);
  EXPECT_EQ(arrival.Row(3, scratch)[0], static_cast<std::uint8_t>(3 * kWidth * 3));
}

// Rows of indexes arrive as their colours, decoded into the scratch row.
TEST(RowArrival, IndexedRowsArriveAsTheirColors) {
  constexpr std::int32_t kWidth = 10, kHeight = 2;
  auto bytes = std::make_shared<PageBuffer>(4);
  // Row 1: indexes 1 0 1 1 0 0 0 0 1 0 (two bytes of 1-bit indexes).
  const std::uint8_t stored[] = {0x00, 0x00, 0xB0, 0x80};
  std::memcpy(bytes->Data(), stored, sizeof stored);
  IndexColors colors{};
  colors[0] = {1, 2, 3};
  colors[1] = {200, 100, 50};
  RowArrival arrival;
  arrival.Begin(std::make_unique<IndexedRows>(kWidth, kHeight, 1, colors, std::move(bytes)));
  arrival.Complete(kHeight);
  std::vector<PixelColor> scratch(kWidth);
  const std::uint8_t* row = arrival.Row(1, scratch);
  const int expected[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 0};
  for (std::size_t x = 0; x < kWidth; ++x) {
    const PixelColor& c = colors[static_cast<std::size_t>(expected[x])];
    EXPECT_EQ(row[3 * x], c.red) << x;
    EXPECT_EQ(row[3 * x + 1], c.green) << x;
    EXPECT_EQ(row[3 * x + 2], c.blue) << x;
  }
  arrival.End();
}

// The rows of a BMP file arrive from the bottom up as they are read where it stores them so
// uncompressed; a file cut short anywhere arrives as it loads without an arrival (the rows cut
// read as the picture's), and every other file is read whole, its rows never arriving.
TEST(RowArrival, BmpRowsArriveFromTheBottomWhereTheFileStoresThemSo) {
  using bmp_test::File;
  using bmp_test::Info;
  // 600 x 300 pixels: rows of 1800 bytes and more, arriving in many pieces.
  const auto pixels = [](std::size_t bytes) {
    std::string out(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>(i * 7 % 253);
    return out;
  };
  std::string table;
  for (int i = 0; i < 256; ++i)
    table += {static_cast<char>(i), '\x40', static_cast<char>(255 - i), '\0'};
  const std::string bgr = pixels(std::size_t{1800} * 300);
  const std::string masks = std::string("\x00\xF8\x00\x00\xE0\x07\x00\x00\x1F\x00\x00\x00", 12);
  const struct {
    const char* name;
    std::string file;
    bool arrives;
  } cases[] = {
      {"24-bit", File(Info{.width = 600, .height = 300}, bgr), true},
      {"24-bit cut inside a row", File(Info{.width = 600, .height = 300}, bgr.substr(0, 123457)),
       true},
      {"24-bit without pixel data", File(Info{.width = 600, .height = 300}, ""), true},
      {"8-bit cut inside a row",
       File(Info{.width = 600, .height = 300, .bitCount = 8}, table, pixels(90001)), true},
      {"16-bit fields",
       File(Info{.width = 600, .height = 300, .bitCount = 16, .compression = 3},
            masks + pixels(std::size_t{1200} * 300)),
       true},
      {"24-bit top-down", File(Info{.width = 600, .height = -300}, bgr), false},
      {"8-bit run-length",
       File(Info{.width = 600, .height = 300, .bitCount = 8, .compression = 1}, table,
            std::string("\x05\x01\x00\x01", 4)),
       false},
  };
  testing::ScratchDirectory dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "obraz.bmp";
    std::ofstream(path, std::ios::binary) << c.file;
    BmpPicture plain;
    plain.Load(path);
    BmpPicture picture;
    RowArrival arrival;
    arrival.WantTopDown(false);
    std::vector<PixelColor> arrived;  // the rows from the bottom up
    std::thread loader([&] { picture.Load(path, &arrival); });
    arrival.AwaitBegin();
    if (arrival.Begun()) {
      const PictureRows& rows = arrival.BottomUpRows();
      std::vector<PixelColor> row(static_cast<std::size_t>(rows.Width()));
      for (std::int32_t count = 1; count <= rows.Height(); ++count) {
        ASSERT_TRUE(arrival.WaitForRows(count));
        rows.ReadRow(0, rows.Height() - count, row);
        arrived.insert(arrived.end(), row.begin(), row.end());
      }
    }
    loader.join();
    EXPECT_EQ(arrival.Begun(), c.arrives);
    ASSERT_EQ(picture.Width(), plain.Width());
    ASSERT_EQ(picture.Height(), plain.Height());
    std::vector<PixelColor> expected;  // the plain picture's rows from the bottom up
    for (std::int32_t y = plain.Height() - 1; y >= 0; --y) {
      for (std::int32_t x = 0; x < plain.Width(); ++x) {
        expected.push_back(PixelAt(plain, x, y));
        ASSERT_EQ(PixelAt(picture, x, y), expected.back()) << "pixel (" << x << ", " << y << ")";
      }
    }
    if (c.arrives) {
      EXPECT_TRUE(arrived == expected) << "the rows as they arrived differ";
    }
  }
}

}  // namespace
}  // namespace mozaikator
