/*
 * Builds the Failure objects for refused pictures, putting the wording together from a reason and,
 * for some reasons, a detail. The functions return the Failure and leave the throwing to the
 * caller, handing on the caller's `where` unchanged.
 */
#include "bitmap/picture_failure.h"

#include <string>

namespace mozaikator {

Failure InvalidBitmap(RaiseSite where) {
  return Failure(FailureClass::EInvalidGraphic, "Bitmap image is not valid", where);
}

// `detail` is used for kDecoder only; the other reasons have fixed texts and ignore it.
Failure InvalidPng(PngFailure reason, std::string_view detail, RaiseSite where) {
  std::string message;
  switch (reason) {
    case PngFailure::kDecoder:
      message = "PNG image is not valid: " + std::string(detail);
      break;
    case PngFailure::kUnexpectedEnd:
      message = "PNG image is not valid: unexpected end of file";
      break;
    case PngFailure::kPaletteAfterImageData:
      message = "PNG image is not valid: PLTE chunk after the image data";
      break;
  }
  return Failure(FailureClass::EInvalidGraphic, std::move(message), where);
}

// The views point at string literals, so they stay valid after the call. A status outside 1 to 7,
// 0 included, gives "unknown error".
std::string_view WebpStatusText(int status) {
  switch (status) {
    case 1:
      return "out of memory";
    case 2:
      return "invalid parameter";
    case 3:
      return "bitstream error";
    case 4:
      return "unsupported feature";
    case 5:
      return "suspended";
    case 6:
      return "user abort";
    case 7:
      return "not enough data";
    default:
      return "unknown error";
  }
}

Failure InvalidPicture(std::string_view format, PictureFailure reason, std::string_view detail,
                       RaiseSite where) {
  // The message opens with the format's name and the chosen case appends the rest, hence the
  // leading space in each text. "JPEG" with kTooWide and "2097152" gives "JPEG image is wider than
  // 2097152 pixels".
  std::string message(format);
  switch (reason) {
    case PictureFailure::kDecoder:
      message += " image is not valid: " + std::string(detail);
      break;
    case PictureFailure::kTooManyPixels:
      message += " image has more than " + std::string(detail) + " pixels";
      break;
    case PictureFailure::kTooWide:
      message += " image is wider than " + std::string(detail) + " pixels";
      break;
    case PictureFailure::kTooManyScans:
      message += " image has more than " + std::string(detail) + " scans";
      break;
    case PictureFailure::kNoScreenWidth:
      message += " image is not valid: invalid screen width";
      break;
    case PictureFailure::kNoScreenHeight:
      message += " image is not valid: invalid screen height";
      break;
    case PictureFailure::kFileTooLarge:
      message += " image is larger than " + std::string(detail) + " bytes";
      break;
  }
  return Failure(FailureClass::EInvalidGraphic, std::move(message), where);
}

}  // namespace mozaikator
