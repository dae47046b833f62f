// The rows of a picture that arrive while the scan runs, the top row first (as PNG, GIF and
// JPEG files store them, while the script begins with the bottom row).
#pragma once

#include <cstdint>

namespace mozaikator {

class ArrivingRows {
 public:
  virtual std::int32_t Width() const = 0;
  virtual std::int32_t Height() const = 0;
  // Waits until the top `count` rows have arrived; false when they never will (the picture
  // could not be read), and the scan then ends.  May be called from several threads.
  virtual bool WaitForRows(std::int32_t count) = 0;
  // Row `index` counted from the top, once it has arrived: Width() pixels of three bytes,
  // red, green, blue.
  virtual const std::uint8_t* Row(std::int32_t index) const = 0;

 protected:
  ~ArrivingRows() = default;
};

}  // namespace mozaikator
