#include "app/picture_load.h"

#include <system_error>

#include "platform/processors.h"

namespace mozaikator {

PictureLoad::PictureLoad(BmpPicture& picture, const std::string& path, bool rowsMayArrive,
                         const PictureOptions& options) {
  // Rows from the top arrive only where asked; rows from the bottom up (a BMP file's) where
  // their scan can run beside the read, on another processor.
  const bool bottomUpMayArrive = UsableProcessors() > 1;
  arrival_.WantTopDown(rowsMayArrive);
  arrival_.WantBottomUp(bottomUpMayArrive);
  if (rowsMayArrive || bottomUpMayArrive) {
    try {
      loader_ = std::thread([this, &picture, path, options] {
        try {
          picture.Load(path, &arrival_, options);
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // Without a thread of its own the picture is read here, whole.
    }
  }
  if (!loader_.joinable()) {
    picture.Load(path, nullptr, options);
  } else {
    rowsArriving_ = arrival_.AwaitBegin();
    if (rowsArriving_) {
      width_ = arrival_.Width();
      height_ = arrival_.Height();
      return;
    }
    Finish();
  }
  // Read whole already.
  width_ = picture.Width();
  height_ = picture.Height();
}

PictureLoad::~PictureLoad() {
  if (loader_.joinable()) loader_.join();
}

void PictureLoad::Finish() {
  if (loader_.joinable()) loader_.join();
  rowsArriving_ = false;
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace mozaikator
