// Turning a picture's rows upright: the rows of a picture stored in one of the eight Exif
// orientations, made into the rows of the picture as it is displayed (the alphas alongside).
//
//   1  as stored                        5  transposed (rows become columns)
//   2  mirrored left to right           6  turned 90 degrees clockwise
//   3  turned 180 degrees               7  transposed across the other diagonal
//   4  flipped top to bottom            8  turned 90 degrees anticlockwise
//
// Orientations 5 to 8 swap width and height.
#pragma once

#include <cstdint>
#include <memory>

#include "bitmap/picture.h"

namespace mozaikator {

// The rows of `stored`, a picture stored in `orientation` (1 to 8; any other value is taken as
// 1), as displayed: `stored` itself for 1, else new rows of colours (and alphas, where `stored`
// has them), `stored` released once they are made.  Memory: a second copy of the picture, 3
// bytes a pixel and 1 more for an alpha, while both are held.  Orientations 5 to 8 are turned
// in tiles of 64 x 64 pixels, so that the columns read and the rows written stay in the
// caches.  Fails with std::bad_alloc.
std::unique_ptr<const PictureRows> Upright(std::unique_ptr<const PictureRows> stored,
                                           std::uint8_t orientation);

}  // namespace mozaikator
