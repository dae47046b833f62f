// The rows of a picture as its reader decodes them, the top row first (as PNG, GIF and JPEG
// files store them, while the script begins with the bottom row): the loading thread says how
// many of the top rows are complete, any number of other threads wait for the rows they need.
//
// The picture-file load (BmpPicture::Load) begins it where its reader decodes rows from the
// top down into the buffer it was handed, and ends it once the load is over, whatever its
// outcome.
//
// A BMP file stores its rows from the bottom up, as the script takes them: such rows, kept as
// the file stores them and decoded as they are asked for, arrive as they are read, and then
// Complete counts them from the bottom (BeginBottomUp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "bitmap/picture.h"

namespace mozaikator {

class RowArrival {
 public:
  RowArrival() = default;
  RowArrival(const RowArrival&) = delete;
  RowArrival& operator=(const RowArrival&) = delete;

  // The loading side.  The rows of the picture are about to come into `rows`, complete and
  // the top row first.  At most once; `rows` shares the picture's memory, so what a waiter
  // reads stays valid after a failure.  Nothing where rows from the top are not wanted
  // (WantTopDown).
  void Begin(std::unique_ptr<const PictureRows> rows);
  // Or, at most once instead: `rows` are about to be read from the bottom row up; Complete
  // then counts the bottom rows complete.
  void BeginBottomUp(std::shared_ptr<const PictureRows> rows);
  // The top `count` rows are complete (count goes up from call to call).
  void Complete(std::int32_t count);
  // The load is over: no more rows will come.
  void End();

  // The waiting side.  Whether rows that come from the top row down are wanted (the default):
  // said before the load.
  void WantTopDown(bool wanted) { topDownWanted_ = wanted; }
  // Whether rows that come from the bottom up are wanted (the default); a reader asks before
  // it reads them so.
  void WantBottomUp(bool wanted) { bottomUpWanted_ = wanted; }
  bool BottomUpWanted() const { return bottomUpWanted_; }
  // Waits until the rows begin to come or the load is over; true when
  // they come and the load goes on.
  bool AwaitBegin();
  // Whether Begin was called.
  bool Begun() const;
  // Waits until the top `count` rows are complete; false when they never will be (the load
  // ended first).  May be called from several threads.
  bool WaitForRows(std::int32_t count);

  // Once begun: the picture's size, whether its rows come from the bottom up, and row `index`
  // counted from the top, once it is complete (rows from the top down), as red, green, blue
  // bytes: where they are stored, or else decoded into `scratch` (Width colours); or the rows
  // from the bottom up, each readable once complete.
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool BottomUp() const { return bottomUp_ != nullptr; }
  const PictureRows& BottomUpRows() const { return *bottomUp_; }
  const std::uint8_t* Row(std::int32_t index, std::span<PixelColor> scratch) const {
    const PixelColor* colors = rows_->StoredColors(index);
    if (colors == nullptr) {
      rows_->ReadRow(0, index, scratch);
      colors = scratch.data();
    }
    return reinterpret_cast<const std::uint8_t*>(colors);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool begun_ = false;
  bool ended_ = false;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::unique_ptr<const PictureRows> rows_;
  std::shared_ptr<const PictureRows> bottomUp_;
  bool topDownWanted_ = true;
  bool bottomUpWanted_ = true;
  std::atomic<std::int32_t> complete_{0};
  // The fewest rows a waiting thread waits for: the loader wakes the waiters only then.
  std::atomic<std::int32_t> wanted_{kNoneWanted};
  static constexpr std::int32_t kNoneWanted = INT32_MAX;
};

}  // namespace mozaikator
