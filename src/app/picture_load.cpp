#include "app/picture_load.h"

#include <limits>
#include <system_error>

#include "platform/page_buffer.h"

namespace mozaikator {

namespace {
constexpr std::int32_t kNoneWanted = std::numeric_limits<std::int32_t>::max();
}  // namespace

PictureLoad::PictureLoad(BmpPicture& picture, const std::string& path, bool rowsMayArrive)
    : wanted_(kNoneWanted) {
  if (rowsMayArrive) {
    try {
      loader_ = std::thread([this, &picture, path] { Load(picture, path); });
    } catch (const std::system_error&) {
      // Without a thread of its own the picture is read here, whole.
    }
  }
  if (!loader_.joinable()) {
    picture.Load(path);
  } else {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return begun_ || ended_; });
    rowsArriving_ = begun_ && !ended_;
    if (rowsArriving_) return;
    lock.unlock();
    Finish();
  }
  // Read whole already.
  width_ = picture.Width();
  height_ = picture.Height();
}

PictureLoad::~PictureLoad() {
  if (loader_.joinable()) loader_.join();
}

void PictureLoad::Load(BmpPicture& picture, const std::string& path) {
  std::exception_ptr failure;
  try {
    picture.Load(path, this);
  } catch (...) {
    failure = std::current_exception();
  }
  {
    const std::lock_guard lock(mutex_);
    failure_ = failure;
    ended_ = true;
  }
  changed_.notify_all();
}

void PictureLoad::Finish() {
  if (loader_.joinable()) loader_.join();
  rowsArriving_ = false;
  if (failure_) std::rethrow_exception(failure_);
}

void PictureLoad::Begin(std::int32_t width, std::int32_t height,
                        std::shared_ptr<const PageBuffer> rows) {
  {
    const std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
    rows_ = std::move(rows);
    begun_ = true;
  }
  changed_.notify_all();
}

void PictureLoad::RowsComplete(std::int32_t count) {
  complete_.store(count);
  if (count < wanted_.load()) return;
  {
    const std::lock_guard lock(mutex_);
    wanted_.store(kNoneWanted);
  }
  changed_.notify_all();
}

bool PictureLoad::WaitForRows(std::int32_t count) {
  if (complete_.load() >= count) return true;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Said before the rows are counted again: the loader either sees it or has already
    // counted the rows that are looked at next.
    if (wanted_.load() > count) wanted_.store(count);
    if (complete_.load() >= count) return true;
    if (ended_) return false;
    changed_.wait(lock);
  }
}

const std::uint8_t* PictureLoad::Row(std::int32_t index) const {
  return reinterpret_cast<const std::uint8_t*>(rows_->Data()) +
         static_cast<std::size_t>(index) * static_cast<std::size_t>(width_) * 3;
}

}  // namespace mozaikator
