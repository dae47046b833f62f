// The pixel query of a loaded picture, for tests and checks: scans read rows through a
// BmpRowReader, and these are the tests' and checks' view of the decoded picture.
#pragma once

#include <cstdint>
#include <span>

#include "bitmap/picture.h"

namespace mozaikator {

// The colours of out.size() pixels of row y (from the top) from column x on (0 <= x,
// x + out.size() <= Width, 0 <= y < Height).  A run-length row is decoded up to the last pixel
// asked for on every call.
inline void RowAt(const BmpPicture& picture, std::int32_t x, std::int32_t y,
                  std::span<PixelColor> out) {
  picture.Rows().ReadRow(x, y, out);
}

// Column x from the left, row y from the top (0 <= x < Width, 0 <= y < Height).
inline PixelColor PixelAt(const BmpPicture& picture, std::int32_t x, std::int32_t y) {
  PixelColor color;
  RowAt(picture, x, y, std::span(&color, 1));
  return color;
}

}  // namespace mozaikator
