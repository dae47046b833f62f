#include "bitmap/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/page_buffer.h"

namespace mozaikator {

RgbRows::RgbRows(std::int32_t width, std::int32_t height, std::shared_ptr<const PageBuffer> rows,
                 std::shared_ptr<const PageBuffer> alpha)
    : PictureRows(width, height),
      storage_(std::move(rows)),
      bytes_(storage_ ? reinterpret_cast<const std::uint8_t*>(storage_->Data()) : nullptr),
      stride_(std::size_t{static_cast<std::uint32_t>(width)} * kBytesPerPixel),
      alphaStorage_(std::move(alpha)),
      alpha_(alphaStorage_ ? reinterpret_cast<const std::uint8_t*>(alphaStorage_->Data())
                           : nullptr) {}

const std::uint8_t* RgbRows::AlphaRow(std::int32_t y) const {
  if (alpha_ == nullptr) return nullptr;
  return alpha_ + static_cast<std::size_t>(y) * static_cast<std::uint32_t>(Width());
}

void RgbRows::ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const {
  // Stored as PixelColor holds them: the row's bytes are the colours.
  std::memcpy(out.data(),
              bytes_ + static_cast<std::size_t>(y) * stride_ +
                  static_cast<std::size_t>(x) * sizeof(PixelColor),
              out.size() * sizeof(PixelColor));
}

BmpPicture::BmpPicture() : rows_(std::make_unique<RgbRows>(0, 0, nullptr)) {}
BmpPicture::~BmpPicture() = default;

void BmpRowReader::Read(std::int32_t x, std::int32_t y, std::span<PixelColor> out) {
  if (rows_->DecodesFromRowStart()) {
    ReadFromRowStart(x, y, out);
  } else {
    rows_->ReadRow(x, y, out);
  }
}

PixelColor BmpRowReader::At(std::int32_t x, std::int32_t y) {
  PixelColor color;
  Read(x, y, std::span(&color, 1));
  return color;
}

void BmpRowReader::ReadFromRowStart(std::int32_t x, std::int32_t y, std::span<PixelColor> out) {
  // A part of a row comes from the row decoded whole once, a whole row straight into `out`.
  if (y != decodedRowIndex_) {
    if (x == 0 && out.size() == static_cast<std::size_t>(rows_->Width())) {
      rows_->ReadRow(0, y, out);
      return;
    }
    decodedRow_.resize(static_cast<std::size_t>(rows_->Width()));
    rows_->ReadRow(0, y, decodedRow_);
    decodedRowIndex_ = y;
  }
  std::copy_n(decodedRow_.begin() + x, out.size(), out.begin());
}

}  // namespace mozaikator
