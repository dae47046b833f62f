#include "bitmap/bmp_file.h"

#include <optional>

#include "bitmap/bmp_header.h"
#include "bitmap/bmp_pixels.h"
#include "bitmap/bmp_run_length.h"
#include "bitmap/picture_bytes.h"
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

}  // namespace

std::unique_ptr<const PictureRows> ReadBmp(PictureBytes& in, PictureRowsObserver* /*observer*/) {
  const std::optional<bmp::BmpHeader> header = bmp::ReadBmpHeader(in);
  if (!header) return std::make_unique<BmpRows>(bmp::StoredPixels{}, std::nullopt);

  bmp::StoredPixels pixels;
  pixels.format = header->format;
  pixels.width = header->width;
  pixels.height = header->height;
  pixels.stride = header->stride;
  pixels.firstRow = header->topDown ? 0 : std::int64_t{header->height} - 1;
  pixels.rowDirection = header->topDown ? 1 : -1;
  // A pipe's pixel data takes memory as it arrives, whatever its header promises.
  pixels.byteCount = in.ReadUpTo(header->dataBytes, [&pixels](std::size_t count) {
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

}  // namespace mozaikator
