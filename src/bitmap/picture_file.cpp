#include "bitmap/picture_file.h"

#include <algorithm>

#include "bitmap/bmp_file.h"
#include "bitmap/picture_bytes.h"
#include "bitmap/png_file.h"
#include "platform/files.h"

namespace mozaikator {

namespace {

// BMP files have no signature of their own that the reader insists on: it takes what no
// other format claims, and so comes last.
const std::array<PictureFormat, 2> kFormats = {{
    {"PNG", kPngSignature, &ReadPng},
    {"BMP", {}, &ReadBmp},
}};
static_assert(kPngSignature.size() <= kLongestSignature);

std::unique_ptr<const PictureRows> Read(PictureBytes& in, const PictureFormat* format,
                                        PictureRowsObserver* observer) {
  if (format == nullptr) format = &FormatOfStart(in.Peek(kLongestSignature));
  return format->read(in, observer);
}

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

const PictureFormat& FormatOfStart(std::span<const std::uint8_t> start) {
  for (const PictureFormat& format : kFormats) {
    if (start.size() >= format.signature.size() &&
        std::equal(format.signature.begin(), format.signature.end(), start.begin())) {
      return format;
    }
  }
  return kFormats.back();
}

const PictureFormat* FormatNamed(std::string_view name) {
  for (const PictureFormat& format : kFormats) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

void BmpPicture::Load(const std::string& path, PictureRowsObserver* observer) {
  InputFile file(path);
  PictureBytes in(file);
  rows_ = Read(in, nullptr, observer);
}

void BmpPicture::LoadBytes(std::span<const std::uint8_t> bytes, const PictureFormat* format) {
  PictureBytes in(bytes);
  rows_ = Read(in, format, nullptr);
}

}  // namespace mozaikator
