// The JPEG, GIF, WebP, TIFF, HEIF and TGA readers on arbitrary bytes.  Where the build does
// not read a format, its check has nothing to do.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitmap/picture_testing.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_file.h"
#include "fuzz_checks.h"
#include "fuzz_support.h"
#include "platform/failure.h"

namespace mozaikator::fuzz {

namespace {

void CheckFormat(const PictureFormat* format, const std::uint8_t* data, std::size_t size,
                 bool upright = false) {
  if (format == nullptr) return;
  // A 1 x 1 picture loaded first, to see that a failed load keeps it.
  BmpPicture picture;
  LoadBytes(picture, OnePixelBmp());
  PictureOptions options;
  options.applyOrientation = upright;
  try {
    LoadBytes(picture, std::span(data, size), format, options);
  } catch (...) {
    const Failure failure = FailureOf(std::current_exception());
    const std::string& message = failure.Message();
    const std::string prefix = std::string(format->name) + " image ";
    Require(failure.Class() == FailureClass::EOutOfMemory ||
                (failure.Class() == FailureClass::EInvalidGraphic && message.starts_with(prefix)),
            "failure " + std::string(failure.ClassName()) + ": " + Printable(message));
    Require(picture.Width() == 1 && picture.Height() == 1 &&
                PixelAt(picture, 0, 0) == PixelColor{kOnePixelRed, kOnePixelGreen, kOnePixelBlue},
            "a failed load changed the picture");
    return;
  }
  const auto width = static_cast<std::uint64_t>(picture.Width());
  const auto height = static_cast<std::uint64_t>(picture.Height());
  Require(picture.Width() >= 0 && picture.Height() >= 0 && width * height <= kMaxPicturePixels,
          "picture of " + std::to_string(width) + " x " + std::to_string(height));
  // Every row read (AddressSanitizer sees any byte that is not there).
  std::vector<PixelColor> row(static_cast<std::size_t>(width));
  if (!row.empty())
    ForRowsRead(picture.Width(), picture.Height(),
                [&](std::int32_t y) { RowAt(picture, 0, y, row); });
  RequireSameWithAlphas(picture, std::span(data, size), format, upright);
  // A format whose library turns its pictures itself reports no orientation: its two loads, as
  // stored and upright, are each checked on their own.
  if (!format->turnsItself) RequireUprightOfStored(picture, std::span(data, size), format);
  RequireShrunkLoad(picture, std::span(data, size), format, upright);
}

}  // namespace

void CheckJpegInput(const std::uint8_t* data, std::size_t size) {
  CheckFormat(FormatNamed("JPEG"), data, size);
}
void CheckGifInput(const std::uint8_t* data, std::size_t size) {
  CheckFormat(FormatNamed("GIF"), data, size);
}
void CheckWebpInput(const std::uint8_t* data, std::size_t size) {
  CheckFormat(FormatNamed("WebP"), data, size);
}
void CheckTiffInput(const std::uint8_t* data, std::size_t size) {
  CheckFormat(FormatNamed("TIFF"), data, size);
}
// Both as stored and upright, where libheif applies the file's transformations.
void CheckHeifInput(const std::uint8_t* data, std::size_t size) {
  CheckFormat(FormatNamed("HEIF"), data, size);
  CheckFormat(FormatNamed("HEIF"), data, size, true);
}
void CheckTgaInput(const std::uint8_t* data, std::size_t size) {
  CheckFormat(FormatNamed("TGA"), data, size);
}

}  // namespace mozaikator::fuzz
