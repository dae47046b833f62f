// The decoder libheif hands the HEVC images of HEIC files to: libde265, as libheif's own
// decoder drives it, but with worker threads, which decode a picture's rows in parallel where
// its encoder allowed it (wavefront rows, tiles; x265 writes wavefront rows by default).
// libheif's own gives libde265 one thread, and its interface has no setting for more; and this
// one refuses a picture that libde265 decoded only in part.
#pragma once

#include <cstdint>

#include "bitmap/heif_layout.h"

namespace mozaikator {

// Registers the decoder with libheif, which must be initialised, ahead of libheif's own;
// false (libheif's own left to decode) where libde265 or any function of either library
// cannot be found.
bool RegisterHevcDecoder();

// For the decoders started from now on: the file's layout (where it has grids of HEVC tiles, a
// picture is refused that is larger than their tiles and not of the size of one of its other
// images) and the worker threads each gives libde265 (at least 1).
void SetHevcDecoding(const HeifLayout& layout, int threads);

// How many images the decoder has decoded in this process.
std::uint64_t HevcImagesDecoded();

}  // namespace mozaikator
