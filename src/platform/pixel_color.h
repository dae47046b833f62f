// The colour of one pixel, as every part of the program sees it: the pictures' rows are rows
// of these, the settings name the transparent one, and the row writer leaves that one out.
// It lies here, beneath the rooms that share it, so that none of them includes another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mozaikator {

struct PixelColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const PixelColor&, const PixelColor&) = default;
};
// Colours are read as bytes, red, green, blue, one pixel after the other: a row of colours is
// a row of RGB bytes.
static_assert(sizeof(PixelColor) == 3 && offsetof(PixelColor, red) == 0 &&
              offsetof(PixelColor, green) == 1 && offsetof(PixelColor, blue) == 2);

}  // namespace mozaikator
