// The reader of PNG files, whose first eight bytes are the PNG signature: decoded by libspng
// into rows of red, green, blue bytes (RgbRows).  Every colour type and bit depth is read,
// interlaced or not, and each pixel becomes 8-bit red, green and blue:
// - grey g gives (g, g, g); a palette index gives its PLTE entry (an index beyond the entries
//   gives black, as libspng answers it);
// - samples of 1, 2 and 4 bits widen exactly (x 255, x 85, x 17); a 16-bit sample v gives
//   the nearest 8-bit value, (v x 255 + 32767) / 65535;
// - alpha, tRNS, gamma, colour profiles and every other ancillary chunk leave the samples
//   as they are.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "PNG image is not valid: <reason>", the reason as libspng words it ("invalid chunk
//   checksum", "zlib error", "invalid chunk position", "invalid image width", ...), and
//   "unexpected end of file" for a file that ends before its IEND chunk;
// - "PNG image has more than 268435456 pixels" (kMaxPicturePixels) and "PNG image is wider
//   than 2097152 pixels" (kMaxPngWidth), both decided from the header before any pixel
//   memory is taken.
// Memory: the decoded picture (3 bytes per pixel) plus four rows of the file's own format,
// and at most kMaxPngMetadata bytes of metadata that libspng keeps (text, profiles); a file
// that holds more is refused with the reason "reached chunk/cache limits".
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

// Wider pictures are refused: the rows kept while decoding (a few, of up to 8 bytes per
// pixel) stay within tens of MiB.
inline constexpr std::uint32_t kMaxPngWidth = std::uint32_t{1} << 21;
// The most metadata (text, colour profile, Exif) a loadable PNG file may carry, decompressed.
inline constexpr std::size_t kMaxPngMetadata = std::size_t{16} << 20;

// Reads the rest of a PNG file, its signature included, into rows of red, green, blue bytes.
// `observer` (may be null) is told of the rows as they are decoded.
std::unique_ptr<const PictureRows> ReadPng(PictureBytes& in, PictureRowsObserver* observer);

}  // namespace mozaikator
