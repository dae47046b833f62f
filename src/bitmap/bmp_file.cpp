#include "bitmap/bmp_file.h"

#include <optional>

#include "bitmap/bmp_header.h"
#include "bitmap/bmp_pixels.h"
#include "bitmap/bmp_run_length.h"
#include "bitmap/picture_bytes.h"
#include "bitmap/picture_reader.h"
#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

// A BMP picture's rows: the pixel bytes as the file stores them, decoded on every read.
class BmpRows final : public PictureRows {
 public:
  BmpRows(bmp::StoredPixels pixels, std::optional<bmp::RunLengthRows> runLength)
      : PictureRows(pixels.width, pixels.height),
        pixels_(std::move(pixels)),
        runLength_(std::move(runLength)) {}

  void ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const override {
    const std::int64_t row = pixels_.StoredRow(y);
    if (runLength_) {
      runLength_->DecodeRow(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(x),
                            pixels_.format.colors, out);
    } else {
      pixels_.ReadRow(row, static_cast<std::uint64_t>(x), out);
    }
  }

  bool DecodesFromRowStart() const override { return runLength_.has_value(); }

 private:
  bmp::StoredPixels pixels_;
  std::optional<bmp::RunLengthRows> runLength_;  // run-length pictures only
};

// The BMP reader: its rows stay as the file stores them, decoded as they are asked for, so a
// scan reads each pixel's bytes once and no row is decoded ahead.
class BmpReader final : public PictureReader {
 public:
  explicit BmpReader(PictureBytes& in) : in_(in) {}

  PictureHeader ReadHeader() override {
    header_ = bmp::ReadBmpHeader(in_);
    PictureHeader header;
    if (header_) {
      header.width = static_cast<std::uint32_t>(header_->width);
      header.height = static_cast<std::uint32_t>(header_->height);
      header.rowOrder = header_->topDown ? RowOrder::kTopDown : RowOrder::kBottomUp;
    }
    return header;
  }

  std::unique_ptr<const PictureRows> StoredRows() override {
    if (!header_) return std::make_unique<BmpRows>(bmp::StoredPixels{}, std::nullopt);
    bmp::StoredPixels pixels;
    pixels.format = header_->format;
    pixels.width = header_->width;
    pixels.height = header_->height;
    pixels.stride = header_->stride;
    pixels.firstRow = header_->topDown ? 0 : std::int64_t{header_->height} - 1;
    pixels.rowDirection = header_->topDown ? 1 : -1;
    // A pipe's pixel data takes memory as it arrives, whatever its header promises.
    pixels.byteCount = in_.ReadUpTo(header_->dataBytes, [&pixels](std::size_t count) {
      auto storage = std::make_unique<PageBuffer>(count);
      auto* const bytes = reinterpret_cast<std::uint8_t*>(storage->Data());
      pixels.storage = std::move(storage);
      pixels.bytes = bytes;
      return bytes;
    });

    std::optional<bmp::RunLengthRows> runLength;
    if (bmp::IsRunLength(pixels.format.layout)) {
      runLength.emplace(
          pixels.bytes, pixels.byteCount, pixels.format.layout == bmp::Layout::kRunLength4,
          static_cast<std::uint32_t>(pixels.height), static_cast<std::uint32_t>(pixels.width));
    }
    return std::make_unique<BmpRows>(std::move(pixels), std::move(runLength));
  }

  // Never asked for: the rows are the stored ones.
  void DecodeRows(PictureHeader& /*header*/, RowTarget& /*target*/) override {}

 private:
  PictureBytes& in_;
  std::optional<bmp::BmpHeader> header_;
};

}  // namespace

std::unique_ptr<PictureReader> OpenBmp(PictureBytes& in) { return std::make_unique<BmpReader>(in); }

}  // namespace mozaikator
