// The headers of a BMP file: the file header, the core or info header, the colour masks and
// the colour table, read and checked up to the first byte of the pixel data.  See
// bmp_file.cpp for the answers the reader gives where the format leaves a question open.
#pragma once

#include <cstdint>
#include <optional>

#include "bitmap/bmp_pixels.h"
#include "bitmap/picture_bytes.h"

namespace mozaikator::bmp {

// Run-length pictures keep one row index entry per row, and a reader one decoded row: these
// sides keep both within a few tens of MiB, whatever the compressed data claims.
constexpr std::uint32_t kMaxRunLengthSide = 1u << 21;

// What the headers say about the pixel data that follows them.
struct BmpHeader {
  PixelFormat format;
  std::int32_t width = 0;
  std::int32_t height = 0;  // never negative
  bool topDown = false;
  std::uint64_t stride = 0;  // bytes of one stored row
  // The bytes of pixel data to read: up to the image size or the end of the file, and for an
  // uncompressed picture never more than its pixel array.
  std::uint64_t dataBytes = 0;
};

// Reads the headers from `in`; nothing when `in` holds no bytes at all.  Fails with EReadError
// "Stream read error" when the bytes end inside them, and with EInvalidGraphic "Bitmap image
// is not valid" for a picture the reader does not make.
std::optional<BmpHeader> ReadBmpHeader(PictureBytes& in);

}  // namespace mozaikator::bmp
