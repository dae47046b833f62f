// Why a picture file is refused: the reasons of the readers and the message of each, spelled
// in picture_failure.cpp and nowhere else.  Every one is a Failure of class EInvalidGraphic.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/failure.h"

namespace mozaikator {

// Why a PNG file is refused, and the message of each reason:
enum class PngFailure : std::uint8_t {
  kDecoder,                // "PNG image is not valid: <libspng's wording of the fault>"
  kUnexpectedEnd,          // "PNG image is not valid: unexpected end of file"
  kPaletteAfterImageData,  // "PNG image is not valid: PLTE chunk after the image data"
};

// Why a TGA file is refused, and the message of each reason:
enum class TgaFailure : std::uint8_t {
  kUnexpectedEnd,       // "TGA image is not valid: unexpected end of file"
  kInconsistentHeader,  // "TGA image is not valid: inconsistent header"
};

// Why a picture file is refused, and the message of each reason, FORMAT being the format's
// name ("PNG", "JPEG", "GIF", "WebP", "TIFF", "HEIF"; PNG's own faults are PngFailure's):
enum class PictureFailure : std::uint8_t {
  kDecoder,         // "FORMAT image is not valid: <the decoder's wording of the fault>"
  kTooManyPixels,   // "FORMAT image has more than <limit> pixels"
  kTooWide,         // "FORMAT image is wider than <limit> pixels"
  kTooManyScans,    // "FORMAT image has more than <limit> scans" (a multi-scan JPEG file)
  kNoScreenWidth,   // "FORMAT image is not valid: invalid screen width" (a GIF screen 0 wide)
  kNoScreenHeight,  // "FORMAT image is not valid: invalid screen height" (a GIF screen 0 high)
  kNoHeifBrand,     // "FORMAT image is not valid: its ftyp box names no HEIC or AVIF brand
                    // ("<the major brand>")" (an ISO media file of another kind, an MP4 video)
  kTooManyBytes,    // "FORMAT image is larger than <limit> bytes" (a file held whole)
  kTooManyTiles,    // "FORMAT image has more than <limit> tiles" (a HEIF grid)
};

// "Bitmap image is not valid": every fault of a BMP file.
Failure InvalidBitmap(RaiseSite where = RaiseSite::Here());
// A PNG file, as PngFailure words `reason`; `detail` is the decoder's wording (kDecoder).
Failure InvalidPng(PngFailure reason, std::string_view detail = {},
                   RaiseSite where = RaiseSite::Here());
// A TGA file, as TgaFailure words `reason`.
Failure InvalidTga(TgaFailure reason, RaiseSite where = RaiseSite::Here());
// A file of `format` ("JPEG", "GIF", "WebP", "TIFF", "HEIF"), as PictureFailure words
// `reason`; `detail` is the decoder's wording (kDecoder; for WebP, WebpStatusText), the
// limit's digits (kTooManyPixels, kTooWide, kTooManyScans, kTooManyBytes, kTooManyTiles) or
// the major brand (kNoHeifBrand).
Failure InvalidPicture(std::string_view format, PictureFailure reason, std::string_view detail = {},
                       RaiseSite where = RaiseSite::Here());

// The words for a libwebp status code, libwebp having none of its own (VP8StatusCode: 1 out of
// memory, 2 invalid parameter, 3 bitstream error, 4 unsupported feature, 5 suspended, 6 user abort,
// 7 not enough data).
std::string_view WebpStatusText(int status);

}  // namespace mozaikator
