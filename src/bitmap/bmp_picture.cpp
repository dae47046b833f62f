/*
 * Turns BMP bytes, or rows that another reader has decoded, into one block of pixel data and
 * answers colour queries from it. Each load fills a new block and swaps it in last, so a load that
 * throws leaves the old picture in place. A query maps the displayed row to its stored row, then
 * goes to the run-length decoder or to the fixed-stride one. Row readers borrow the block by raw
 * pointer, so none may be used after the picture is loaded again or destroyed.
 */
#include "bitmap/bmp_picture.h"

#include <algorithm>
#include <new>
#include <optional>

#include "bitmap/bmp_header.h"
#include "bitmap/bmp_pixels.h"
#include "bitmap/bmp_run_length.h"
#include "bitmap/picture_bytes.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

constexpr unsigned kAdoptedBitCount = 24;
constexpr std::uint64_t kAdoptedPixelBytes = 3;

}  // namespace

struct BmpPicture::Data {
  bmp::StoredPixels pixels;
  std::optional<bmp::RunLengthRows> runLength;  // run-length pictures only

  static std::unique_ptr<const Data> Read(PictureBytes& in);

  // The colours of out.size() pixels of row y from column x on, decoded afresh.
  void ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const {
    const std::int64_t row = pixels.StoredRow(y);
    if (runLength) {
      runLength->DecodeRow(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(x),
                           pixels.format.colors, out);
    } else {
      pixels.ReadRow(row, static_cast<std::uint64_t>(x), out);
    }
  }
};

std::unique_ptr<const BmpPicture::Data> BmpPicture::Data::Read(PictureBytes& in) {
  auto picture = std::make_unique<Data>();
  const std::optional<bmp::BmpHeader> header = bmp::ReadBmpHeader(in);
  // Without a header the default Data is returned: width and height are 0, so there is no pixel to
  // query.
  if (!header) return picture;

  bmp::StoredPixels& pixels = picture->pixels;
  pixels.format = header->format;
  pixels.width = header->width;
  pixels.height = header->height;
  pixels.stride = header->stride;
  // Bottom-up data stores the last displayed row first: with height 3, firstRow is 2 and the step
  // -1, so displayed rows 0, 1, 2 come from stored rows 2, 1, 0.
  pixels.firstRow = header->topDown ? 0 : std::int64_t{header->height} - 1;
  pixels.rowDirection = header->topDown ? 1 : -1;
  pixels.storage = std::make_unique<PageBuffer>(static_cast<std::size_t>(header->dataBytes));
  auto* const bytes = reinterpret_cast<std::uint8_t*>(pixels.storage->Data());
  pixels.bytes = bytes;
  // May be less than dataBytes. The decoders check against this count, not the buffer size, so the
  // unfilled tail of the buffer is not taken for pixels.
  pixels.byteCount = in.ReadUpTo(bytes, static_cast<std::size_t>(header->dataBytes));

  if (bmp::IsRunLength(pixels.format.layout)) {
    // The index keeps a raw pointer into the buffer owned by pixels.storage. Both live in the same
    // Data, so handing on the unique_ptr leaves that pointer valid.
    picture->runLength.emplace(
        pixels.bytes, pixels.byteCount, pixels.format.layout == bmp::Layout::kRunLength4,
        static_cast<std::uint32_t>(pixels.height), static_cast<std::uint32_t>(pixels.width));
  }
  return picture;
}

// An empty Data keeps data_ from being null, so Width and Height answer 0 before the first load.
BmpPicture::BmpPicture() : data_(std::make_unique<const Data>()) {}
BmpPicture::~BmpPicture() = default;

void BmpPicture::Load(const std::string& path) {
  InputFile file(path);
  PictureBytes in(file);
  data_ = Data::Read(in);
}

void BmpPicture::LoadBytes(std::span<const std::uint8_t> bytes) {
  PictureBytes in(bytes);
  data_ = Data::Read(in);
}

void BmpPicture::AdoptRgbRows(std::int32_t width, std::int32_t height,
                              std::shared_ptr<const PageBuffer> rows) {
  auto adopted = std::make_unique<Data>();
  bmp::StoredPixels& pixels = adopted->pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.format.layout = bmp::Layout::kRgb24;
  pixels.format.bitCount = kAdoptedBitCount;
  // Rows are packed: width 5 gives a stride of 15. firstRow and rowDirection keep their defaults 0
  // and 1, which means top row first.
  pixels.stride = std::uint64_t{static_cast<std::uint32_t>(width)} * kAdoptedPixelBytes;
  pixels.bytes = reinterpret_cast<std::uint8_t*>(rows->Data());
  pixels.byteCount = pixels.stride * static_cast<std::uint32_t>(height);
  pixels.storage = std::move(rows);
  data_ = std::move(adopted);
}

std::int32_t BmpPicture::Width() const { return data_->pixels.width; }
std::int32_t BmpPicture::Height() const { return data_->pixels.height; }

PixelColor BmpPicture::PixelAt(std::int32_t x, std::int32_t y) const {
  PixelColor color;
  data_->ReadRow(x, y, std::span(&color, 1));
  return color;
}

void BmpPicture::RowAt(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const {
  data_->ReadRow(x, y, out);
}

BmpRowReader::BmpRowReader(const BmpPicture& picture) : data_(picture.data_.get()) {}

void BmpRowReader::Read(std::int32_t x, std::int32_t y, std::span<PixelColor> out) {
  if (data_->runLength) {
    ReadRunLength(x, y, out);
  } else {
    data_->ReadRow(x, y, out);
  }
}

PixelColor BmpRowReader::At(std::int32_t x, std::int32_t y) {
  PixelColor color;
  Read(x, y, std::span(&color, 1));
  return color;
}

void BmpRowReader::ReadRunLength(std::int32_t x, std::int32_t y, std::span<PixelColor> out) {
  // A run-length row is decoded from its start: a part of it comes from the row decoded whole
  // once, a whole row straight into `out`.
  const BmpPicture::Data& data = *data_;
  const std::int64_t row = data.pixels.StoredRow(y);
  // The initial -1 equals no stored row, so the first call always decodes.
  if (row != decodedRowIndex_) {
    // A whole-row read leaves the cache on the row it held before.
    if (x == 0 && out.size() == static_cast<std::size_t>(data.pixels.width)) {
      data.ReadRow(0, y, out);
      return;
    }
    decodedRow_.resize(static_cast<std::size_t>(data.pixels.width));
    data.ReadRow(0, y, decodedRow_);
    // Set last, so that a resize that throws cannot leave the index naming a row that was not
    // decoded.
    decodedRowIndex_ = row;
  }
  std::copy_n(decodedRow_.begin() + x, out.size(), out.begin());
}

}  // namespace mozaikator
