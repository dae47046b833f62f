// Reading the picture, on a thread of its own where the scan may use its rows as they arrive.
//
// A PNG or GIF picture that is not interlaced, and a JPEG picture, is decoded from the top row
// down, and its rows can be turned into lines while the rest is still being decoded
// (ScanArrivingRows).  Whatever the
// load does meanwhile, its failure is the run's first: the caller asks for it (Finish) before
// it reports any failure of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/arriving_rows.h"
#include "bitmap/picture.h"

namespace mozaikator {

class PictureLoad final : public ArrivingRows, private PictureRowsObserver {
 public:
  // Loads the picture at `path` into `picture`.  Without `rowsMayArrive` the load is done here,
  // and so is its failure raised.  With it the load runs on a thread of its own, and the
  // constructor returns once the load has ended (its failure raised here) or rows begin to
  // arrive (RowsArriving).
  PictureLoad(BmpPicture& picture, const std::string& path, bool rowsMayArrive);
  PictureLoad(const PictureLoad&) = delete;
  PictureLoad& operator=(const PictureLoad&) = delete;
  ~PictureLoad() override;  // waits for the load to end

  // Whether the load is still going on, its rows arriving: then the picture is complete only
  // after Finish.
  bool RowsArriving() const { return rowsArriving_; }
  // Waits for the load to end and raises its failure, if any.
  void Finish();

  // The picture's size, whether its rows are still arriving or it is read whole.
  std::int32_t Width() const override { return width_; }
  std::int32_t Height() const override { return height_; }
  bool WaitForRows(std::int32_t count) override;
  const std::uint8_t* Row(std::int32_t index) const override;

 private:
  void Begin(std::int32_t width, std::int32_t height,
             std::shared_ptr<const PageBuffer> rows) override;
  void RowsComplete(std::int32_t count) override;
  void Load(BmpPicture& picture, const std::string& path);

  std::thread loader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool begun_ = false;
  bool ended_ = false;
  std::exception_ptr failure_;
  bool rowsArriving_ = false;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::shared_ptr<const PageBuffer> rows_;
  std::atomic<std::int32_t> complete_{0};
  // The fewest rows a waiting thread waits for: the loader wakes the waiters only then.
  std::atomic<std::int32_t> wanted_;
};

}  // namespace mozaikator
