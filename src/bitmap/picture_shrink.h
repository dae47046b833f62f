// A picture shrunk to a mosaic of the size the user chose: the size, and the rule of a mosaic
// pixel.
//
// The picture's W x H pixels and the mosaic's w x h pixels are laid over the same rectangle.
// Measured in units of 1/(w * h) of a picture pixel, picture column j spans [j * w, (j + 1) * w)
// and mosaic column i spans [i * W, (i + 1) * W), and likewise down; a picture pixel's weight
// in a mosaic pixel is the area they share times the pixel's opacity (its alpha where the
// picture's alphas are kept, else 255; 0 for a pixel of the transparent colour).  A mosaic
// pixel's channel is the weighted mean of the channel, its alpha the area-weighted mean of the
// opacities, each rounded to the nearest whole number, halves up.  A mosaic pixel whose alpha
// is below the alpha threshold, or whose weights are all 0, gives no line.  Every step is
// whole-number arithmetic, so the mosaic is the same on every platform and in every build.
#pragma once

#include <cstdint>
#include <memory>

#include "bitmap/picture.h"

namespace mozaikator {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// Whether a `width` x `height` picture fits within the bounds (0: none).
constexpr bool FitsBounds(std::uint64_t width, std::uint64_t height, std::uint32_t maxWidth,
                          std::uint32_t maxHeight) {
  return (maxWidth == 0 || width <= maxWidth) && (maxHeight == 0 || height <= maxHeight);
}

// The mosaic of a `width` x `height` picture within the bounds (0: none): the picture's own
// size where it fits or has no pixels, else the largest size that fits both with the proportions
// kept: the limiting side equals its bound, the other is rounded to the nearest whole number,
// halves up, and is at least 1.
PictureSize MosaicSize(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth,
                       std::uint32_t maxHeight);

// In the alphas of a shrunk picture: a mosaic pixel that gives its line, and one that does
// not (the alphas say only that, the threshold having been applied).
inline constexpr std::uint8_t kMosaicPixelKept = 255;
inline constexpr std::uint8_t kMosaicPixelLeftOut = 0;

// The mosaic of `rows` at `size` (at most the rows' size, both sides at least 1), by the rule
// above, with the opacities, threshold and transparent colour of `options`.  Its alphas
// (kMosaicPixelKept or kMosaicPixelLeftOut) are there only where a pixel is left out.  Memory
// beyond the mosaic's own: sums of a row of the mosaic and of a strip of picture columns.
// std::bad_alloc when that cannot be had.
std::unique_ptr<const PictureRows> ShrinkRows(const PictureRows& rows, PictureSize size,
                                              const PictureOptions& options);

// Replaces `rows` by their mosaic where they do not fit the bounds of `options`; whether it
// did.
bool ShrinkToFit(std::unique_ptr<const PictureRows>& rows, const PictureOptions& options);

}  // namespace mozaikator
