/*
 * The loading thread publishes the rows, raises an atomic count as they complete and finally marks
 * the load over. Waiting threads check that count first without the mutex, and sleep on one
 * condition variable only while their rows are outstanding.
 */
#include "bitmap/row_arrival.h"

namespace mozaikator {

void RowArrival::Begin(std::unique_ptr<const PictureRows> rows) {
  if (!topDownWanted_) return;
  {
    const std::lock_guard lock(mutex_);
    width_ = rows->Width();
    height_ = rows->Height();
    rows_ = std::move(rows);
    begun_ = true;
  }
  changed_.notify_all();
}

void RowArrival::BeginBottomUp(std::shared_ptr<const PictureRows> rows) {
  {
    const std::lock_guard lock(mutex_);
    width_ = rows->Width();
    height_ = rows->Height();
    bottomUp_ = std::move(rows);
    begun_ = true;
  }
  changed_.notify_all();
}

void RowArrival::Complete(std::int32_t count) {
  complete_.store(count);
  if (count < wanted_.load()) return;
  {
    // A waiter holds this mutex from its last count check until it sleeps, so the wake-up cannot
    // fall in between. With waiters at 5 and 9, Complete(5) wakes both, and the second states 9
    // again.
    const std::lock_guard lock(mutex_);
    wanted_.store(kNoneWanted);
  }
  changed_.notify_all();
}

void RowArrival::End() {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool RowArrival::AwaitBegin() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return begun_ || ended_; });
  return begun_ && !ended_;
}

bool RowArrival::Begun() const {
  const std::lock_guard lock(mutex_);
  return begun_;
}

bool RowArrival::WaitForRows(std::int32_t count) {
  if (complete_.load() >= count) return true;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Said before the rows are counted again: the loader either sees it or has already
    // counted the rows that are looked at next.
    if (wanted_.load() > count) wanted_.store(count);
    if (complete_.load() >= count) return true;
    // Tested after the count, so rows completed before the load ended still give true.
    if (ended_) return false;
    changed_.wait(lock);
  }
}

}  // namespace mozaikator
