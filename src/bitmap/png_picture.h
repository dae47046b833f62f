// PNG pictures, read into the same picture a 24-bit BMP file gives, and the choice of reader
// by a file's first bytes.
//
// A file whose first eight bytes are the PNG signature is decoded by libspng; every other
// file goes to the BMP reader.  Every colour type and bit depth is read, interlaced or not,
// and each pixel becomes 8-bit red, green and blue:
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
#include <span>
#include <string>

#include "bitmap/bmp_picture.h"

namespace mozaikator {

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1A, '\n'};

// Wider pictures are refused: the rows kept while decoding (a few, of up to 8 bytes per
// pixel) stay within tens of MiB.
inline constexpr std::uint32_t kMaxPngWidth = std::uint32_t{1} << 21;
// The most metadata (text, colour profile, Exif) a loadable PNG file may carry, decompressed.
inline constexpr std::size_t kMaxPngMetadata = std::size_t{16} << 20;

// For a reader that uses a picture's rows while the rest is still being decoded.  Its calls
// come on the loading thread.
class PictureRowsObserver {
 public:
  virtual ~PictureRowsObserver() = default;
  // The rows of a `width` x `height` picture are about to come into `rows`, complete and the
  // top row first: row i (from the top) at byte i * width * 3, each pixel red, green, blue.
  // Called at most once, and only for a picture decoded in that order (a PNG picture that is
  // not interlaced).  `rows` is shared: what the observer keeps stays valid after a failure.
  virtual void Begin(std::int32_t width, std::int32_t height,
                     std::shared_ptr<const PageBuffer> rows) = 0;
  // The top `count` rows are complete (count goes up by one from call to call).
  virtual void RowsComplete(std::int32_t count) = 0;
};

// Loads the file at `path` into `picture`: as PNG when it begins with the PNG signature,
// otherwise with BmpPicture::Load.  A failed load leaves the picture as it was.  `observer`,
// when given, is told of the rows as they are decoded (see PictureRowsObserver).
void LoadPicture(BmpPicture& picture, const std::string& path,
                 PictureRowsObserver* observer = nullptr);
// The same for a file's content given in memory, with BmpPicture::LoadBytes for other files.
void LoadPictureBytes(BmpPicture& picture, std::span<const std::uint8_t> bytes);

}  // namespace mozaikator
