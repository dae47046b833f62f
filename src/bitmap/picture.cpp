/*
 * Serves decoded pixels row by row, stored either as whole colours or as packed palette indexes,
 * with an optional alpha plane beside them. The row classes share ownership of their page buffers
 * and use coordinates unchecked, so callers must stay inside the picture. BmpRowReader stands in
 * front of such rows and keeps one decoded row for sources that decode from the start of a row.
 */
#include "bitmap/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/page_buffer.h"

namespace mozaikator {

// The raw pointers are taken from the stored members, since the parameters have been moved from by
// then. A null buffer gives a null pointer, as in the empty 0 by 0 picture.
RgbRows::RgbRows(std::int32_t width, std::int32_t height, std::shared_ptr<const PageBuffer> rows,
                 std::shared_ptr<const PageBuffer> alpha)
    : PictureRows(width, height),
      storage_(std::move(rows)),
      bytes_(storage_ ? reinterpret_cast<const std::uint8_t*>(storage_->Data()) : nullptr),
      stride_(std::size_t{static_cast<std::uint32_t>(width)} * kBytesPerPixel),
      alphaStorage_(std::move(alpha)),
      alpha_(alphaStorage_ ? reinterpret_cast<const std::uint8_t*>(alphaStorage_->Data())
                           : nullptr) {}

// Alpha rows lie one after another at a byte per pixel without padding: at width 5, row 2 begins
// at byte 10. Null means that the picture carries no alpha.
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

const PixelColor* RgbRows::StoredColors(std::int32_t y) const {
  return reinterpret_cast<const PixelColor*>(bytes_ + static_cast<std::size_t>(y) * stride_);
}

IndexedRows::IndexedRows(std::int32_t width, std::int32_t height, unsigned bits,
                         const IndexColors& colors, std::shared_ptr<const PageBuffer> rows,
                         std::shared_ptr<const PageBuffer> alpha)
    : PictureRows(width, height),
      storage_(std::move(rows)),
      bytes_(storage_ ? reinterpret_cast<const std::uint8_t*>(storage_->Data()) : nullptr),
      stride_(IndexStride(static_cast<std::uint32_t>(width), bits)),
      bits_(bits),
      colors_(colors),
      alphaStorage_(std::move(alpha)),
      alpha_(alphaStorage_ ? reinterpret_cast<const std::uint8_t*>(alphaStorage_->Data())
                           : nullptr) {}

const std::uint8_t* IndexedRows::AlphaRow(std::int32_t y) const {
  if (alpha_ == nullptr) return nullptr;
  return alpha_ + static_cast<std::size_t>(y) * static_cast<std::uint32_t>(Width());
}

namespace {

// The colours of `count` indexes of `Bits` bits from column `first` of `line`: the indexes of
// whole bytes a byte at a time.
template <unsigned Bits>
void IndexColorsOf(const std::uint8_t* line, std::size_t first, std::size_t count,
                   const IndexColors& colors, PixelColor* out) {
  constexpr unsigned kPerByte = kBitsPerByte / Bits;
  constexpr unsigned kMask = (1u << Bits) - 1;
  std::size_t c = first;
  const std::size_t end = first + count;
  const auto one = [line](std::size_t column) {
    const unsigned byte = line[column / kPerByte];
    // The leftmost pixel sits in the highest bits. With 2 bits, column 5 is the second index of
    // byte 1, so that byte is shifted right by 8 - 2 * 2 = 4 before masking.
    return (byte >> (kBitsPerByte - Bits * static_cast<unsigned>(column % kPerByte + 1))) & kMask;
  };
  // Up to the first whole byte.
  for (; c < end && c % kPerByte != 0; ++c) *out++ = colors[one(c)];
  // With 4 bits, first 1 and count 4, the loop above takes column 1, this one takes columns 2 and
  // 3 from a single byte, and the last one takes column 4.
  for (; c + kPerByte <= end; c += kPerByte) {
    const unsigned byte = line[c / kPerByte];
    for (unsigned i = 0; i < kPerByte; ++i) {
      *out++ = colors[(byte >> (kBitsPerByte - Bits * (i + 1))) & kMask];
    }
  }
  for (; c < end; ++c) *out++ = colors[one(c)];
}

}  // namespace

void IndexedRows::ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const {
  const std::uint8_t* const line = bytes_ + static_cast<std::size_t>(y) * stride_;
  const auto first = static_cast<std::size_t>(x);
  // Choosing the template here makes the shifts and the mask constants inside each loop. Any other
  // depth is read as one byte per index.
  switch (bits_) {
    case 1:
      return IndexColorsOf<1>(line, first, out.size(), colors_, out.data());
    case 2:
      return IndexColorsOf<2>(line, first, out.size(), colors_, out.data());
    case 4:
      return IndexColorsOf<4>(line, first, out.size(), colors_, out.data());
    default:
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = colors_[line[first + i]];
      return;
  }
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
    // A whole row bypasses the cache, so the row kept from an earlier partial read remains usable.
    if (x == 0 && out.size() == static_cast<std::size_t>(rows_->Width())) {
      rows_->ReadRow(0, y, out);
      return;
    }
    decodedRow_.resize(static_cast<std::size_t>(rows_->Width()));
    rows_->ReadRow(0, y, decodedRow_);
    decodedRowIndex_ = y;
  }
  // Reached on a cache hit and after a fresh decode alike; x plus the size of `out` must not
  // exceed the width.
  std::copy_n(decodedRow_.begin() + x, out.size(), out.begin());
}

}  // namespace mozaikator
