// Reading the picture, on a thread of its own, so that the scan may use its rows as they
// arrive.
//
// A PNG or GIF picture that is not interlaced, a JPEG picture and a WebP picture is decoded from
// the top row down, and its rows can be turned into lines while the rest is still being decoded
// (ScanArrivingRows, over Arrival()), where the caller says so.  An uncompressed bottom-up BMP
// file's rows arrive from the bottom up as they are read, whatever the caller says
// (ScanBottomUpRows), where the process may run on more than one processor (on one, reading
// first and scanning then takes no longer).  Whatever the load does meanwhile, its failure is the
// run's first: the caller asks for it (Finish) before it reports any failure of its own.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <thread>

#include "bitmap/picture.h"
#include "bitmap/row_arrival.h"

namespace mozaikator {

class PictureLoad final {
 public:
  // Loads the picture at `path` into `picture`, on a thread of its own where rows may arrive
  // (else, or where no thread can be had, here): the constructor returns once the load has
  // ended (its failure raised here) or rows begin to arrive (RowsArriving).  Rows from the top
  // down arrive only with `rowsMayArrive`.
  // `options` as for BmpPicture::Load.
  PictureLoad(BmpPicture& picture, const std::string& path, bool rowsMayArrive,
              const PictureOptions& options = {});
  PictureLoad(const PictureLoad&) = delete;
  PictureLoad& operator=(const PictureLoad&) = delete;
  ~PictureLoad();  // waits for the load to end

  // Whether the load is still going on, its rows arriving: then the picture is complete only
  // after Finish.
  bool RowsArriving() const { return rowsArriving_; }
  // Waits for the load to end and raises its failure, if any.
  void Finish();

  // The picture's size, whether its rows are still arriving or it is read whole.
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  // The rows as they arrive, while RowsArriving.
  RowArrival& Arrival() { return arrival_; }

 private:
  RowArrival arrival_;
  std::thread loader_;
  std::exception_ptr failure_;  // the load's, once the thread has ended
  bool rowsArriving_ = false;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace mozaikator
