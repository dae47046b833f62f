// The reader of PNG files, whose first eight bytes are the PNG signature: decoded by libspng
// into rows of red, green, blue bytes (RgbRows), or, for palette and grey pictures of up to 8
// bits, rows of their samples as indexes into their colours (IndexedRows, where the load takes
// them so: RowTarget::TakeIndexes).  Every colour type and bit depth is read,
// interlaced or not, and each pixel becomes 8-bit red, green and blue:
// - grey g gives (g, g, g); a palette index gives its PLTE entry (an index beyond the entries
//   gives black, as libspng answers it);
// - samples of 1, 2 and 4 bits widen exactly (x 255, x 85, x 17); a 16-bit sample v gives
//   the nearest 8-bit value, (v x 255 + 32767) / 65535;
// - alpha, tRNS, gamma, colour profiles and every other ancillary chunk leave the samples
//   as they are: no ancillary chunk behind IHDR is read by libspng at all (neither its content
//   nor its CRC), so none refuses a picture, whatever its size; the reader itself keeps the
//   content of a tRNS chunk and the front of an eXIf chunk in front of the image data (its
//   orientation, exif_orientation.h).  An eXIf chunk behind the image data comes after rows
//   that may already have been converted, and is passed over: orientation 1.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "PNG image is not valid: <reason>", the reason as libspng words it ("invalid chunk
//   checksum" (of a critical chunk), "IDAT stream error", "invalid chunk position" (image
//   data split by another chunk included), "IDAT stream too short" (image data that ends
//   before the last row, with no more of it behind), "invalid image width" (0, or 2^31 and
//   more, as PNG allows no more), ...), and "unexpected end of file" for a file that ends
//   before its IEND chunk;
// - "PNG image has more than 268435456 pixels" (kMaxPicturePixels) and "PNG image is wider
//   than 2097152 pixels" (kMaxPictureWidth), both decided from the header before any pixel
//   memory is taken.
// Memory: the decoded picture (3 bytes per pixel) plus four rows of the file's own format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/picture.h"

namespace mozaikator {

class PictureBytes;

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1A, '\n'};

// The most memory libspng may keep for chunks other than the image data: it is given none of
// them, so this is only a safeguard.
inline constexpr std::size_t kMaxPngChunkCache = std::size_t{1} << 20;

// The reader (OpenPng, in the table of picture_file.cpp) reads the rest of a PNG file, its
// signature included: its header (PictureHeader: transparency for the colour types with alpha,
// and for a tRNS chunk once the chunks in front of the image data are read), then its rows, from
// the top down where they are not interlaced.

}  // namespace mozaikator
