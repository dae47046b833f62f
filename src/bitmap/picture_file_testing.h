// Loads and look-ups of the picture-file code for tests and checks of one reader.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "bitmap/picture.h"
#include "bitmap/picture_file.h"
#include "bitmap/picture_reader.h"

namespace mozaikator {

// The entry of the table named `name` ("BMP", "PNG", and "JPEG", "GIF", "WebP" where the build
// reads them), or null.
const PictureFormat* FormatNamed(std::string_view name);

// Loads `picture` from a file's content given in memory, as BmpPicture::Load loads a file
// (failures as for Load, but EFOpenError).  With `format`, its reader reads the bytes whatever
// they begin with; with `alphaThreshold` above 0 the alphas are kept as Load keeps them.
void LoadBytes(BmpPicture& picture, std::span<const std::uint8_t> bytes,
               const PictureFormat* format = nullptr, std::uint8_t alphaThreshold = 0);
// The same with every option of a load.
void LoadBytes(BmpPicture& picture, std::span<const std::uint8_t> bytes,
               const PictureFormat* format, const PictureOptions& options);

// The header of the picture in `bytes` as its reader gives it once the rows are decoded
// (failures as for LoadBytes); with `format`, its reader's whatever the bytes begin with.
PictureHeader HeaderOfBytes(std::span<const std::uint8_t> bytes,
                            const PictureFormat* format = nullptr);

}  // namespace mozaikator
