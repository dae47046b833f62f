#include "bitmap/row_arrival.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/page_buffer.h"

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

}  // namespace
}  // namespace mozaikator
