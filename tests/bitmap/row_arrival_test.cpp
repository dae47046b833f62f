#include "bitmap/row_arrival.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/page_buffer.h"

namespace mozaikator {
namespace {

std::shared_ptr<const PageBuffer> RowsOf(std::int32_t width, std::int32_t height) {
  auto rows = std::make_shared<PageBuffer>(static_cast<std::size_t>(width * height * 3));
  for (std::int32_t i = 0; i < width * height * 3; ++i) rows->Data()[i] = static_cast<char>(i);
  return rows;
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
  arrival.Begin(kWidth, kHeight, RowsOf(kWidth, kHeight));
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
  EXPECT_EQ(arrival.Row(3)[0], static_cast<std::uint8_t>(3 * kWidth * 3));
}

}  // namespace
}  // namespace mozaikator
