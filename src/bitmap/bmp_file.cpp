// The reader of Windows BMP files.
//
// The reader takes the pixel data from directly after the colour table (the stored offset of
// the pixel data is not consulted) and reads no further than the image size or the end of the
// file.  Where the format leaves a question open, the reader answers it this way:
// - Header sizes: 12 (core), and 16 or more (info header; fields a short header of 16 to 39
//   bytes does not hold read as zero, bytes beyond the first 52 are passed over).  Other sizes
//   are refused as "Bitmap image is not valid".
// - A file that ends inside its header, its colour masks or its colour table: "Stream read
//   error".  The header is never read or allocated beyond what the file holds.
// - Layouts: 1, 4, 8, 16, 24, 32 bits uncompressed; 16 and 32 bits BI_BITFIELDS; 8 bits
//   BI_RLE8; 4 bits BI_RLE4.  Every other bit count, compression code or combination is
//   refused as "Bitmap image is not valid".
// - BI_BITFIELDS masks come from the 12 bytes after a 40-byte header or from a header of 52
//   bytes or more; with any other header size the picture is refused.  Mask bits beyond the
//   bit count are ignored; a mask whose bits are not one contiguous run is refused; a zero
//   mask gives a channel of 0; masks may overlap.
// - Channel widening: a field of fewer than 8 bits widens by rounding to nearest
//   (value * 255 / (2^bits - 1)); a field of more than 8 bits keeps its top 8 bits.
// - Width or height 0: loads as a picture with no pixels to query.  A negative width, a
//   height of -2^31 and a top-down run-length picture are refused.
// - Dimensions whose Stride x Height does not fit in 32 bits are refused, whatever the
//   layout (a run-length picture with an image size of 0 reads Stride x Height bytes).
// - Pictures of more than kMaxPicturePixels pixels are refused, whatever the layout.
// - Colour count: a colour table holds 256 entries; entries the file does not give are
//   black, a count above 256 keeps the first 256 entries and passes over the rest, and an
//   index beyond the table's given entries answers black.
// - Pixel bytes the file does not supply (short pixel data, a short image size) read as zero:
//   a pixel none of whose bytes arrived answers black, and a pixel cut by the end of the data
//   answers from the bytes it has and zeros for the rest (a 32-bit pixel without its fourth
//   byte keeps its colour, a 24-bit pixel with only its blue byte is that blue).  Pixels
//   skipped by run-length deltas, ends of line and end of picture answer black.  Nothing is
//   materialised for the missing bytes.
// - Run-length decoding: runs never wrap to the next row; pixels past the right edge are
//   dropped; a delta, end of line or any code that moves above the top row ends the picture;
//   codes cut short by the end of the data end it too.  Colours are always the colour
//   table's own (no reduction to a screen format).
// - Memory: an uncompressed picture holds only the pixel bytes the file supplies (at most
//   Stride x Height).  A run-length picture holds its compressed data and an index of where
//   each row starts in it (built and checked once at load, 8 bytes per row); its sides are
//   limited to 2,097,152 pixels, so the index stays within 16 MiB.  A load whose memory the
//   system refuses fails with EOutOfMemory.
//
// Reading a whole row of a run-length picture decodes it into the caller's buffer; a reader
// that is asked for parts of rows keeps one decoded row (3 bytes per pixel, within 6 MiB), so
// reading rows in chunks decodes each row once.
//
// The reader (OpenBmp, the last in the table of picture_file.cpp) keeps a BMP file's rows as
// they are stored (PictureReader::StoredRows), and refuses pictures above the limits with its
// own failure.  An empty file gives a picture of no pixels.  The rows of an uncompressed
// bottom-up file, whose first stored row is the script's first, arrive as they are read where
// the load is told of them (StoredRowsArriving): the scan starts on the bottom rows while the
// rest is still being read.

#include <algorithm>
#include <atomic>
#include <optional>

#include "bitmap/bmp_header.h"
#include "bitmap/bmp_pixels.h"
#include "bitmap/bmp_run_length.h"
#include "bitmap/picture_bytes.h"
#include "bitmap/picture_reader.h"
#include "bitmap/row_arrival.h"
#include "platform/failure.h"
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

// The rows of an uncompressed picture while its pixel bytes are being read: the rows the
// arrival says are complete are read as a BmpRows reads them.  A file that turns out shorter
// than its size said when opened (cut while it was read) is cut for the rows after it, as
// where its size said so.
class ArrivingBmpRows final : public PictureRows {
 public:
  explicit ArrivingBmpRows(const bmp::StoredPixels& pixels)
      : PictureRows(pixels.width, pixels.height), pixels_(pixels), byteCount_(pixels.byteCount) {}

  void ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const override {
    const bmp::StoredPixels& pixels =
        byteCount_.load(std::memory_order_acquire) == pixels_.byteCount ? pixels_ : cut_;
    pixels.ReadRow(pixels.StoredRow(y), static_cast<std::uint64_t>(x), out);
  }

  // Only `count` bytes arrived: said before the rows after them are said to be complete.
  void Cut(std::uint64_t count) {
    cut_ = pixels_;
    cut_.byteCount = count;
    byteCount_.store(count, std::memory_order_release);
  }

 private:
  const bmp::StoredPixels pixels_;
  bmp::StoredPixels cut_;
  std::atomic<std::uint64_t> byteCount_;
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

  std::unique_ptr<const PictureRows> StoredRowsArriving(RowArrival* arrival) override {
    if (arrival == nullptr || !arrival->BottomUpWanted() || !header_ || header_->topDown ||
        header_->width == 0 || header_->height == 0 || bmp::IsRunLength(header_->format.layout) ||
        in_.IsStream()) {
      return StoredRows();
    }
    bmp::StoredPixels pixels;
    pixels.format = header_->format;
    pixels.width = header_->width;
    pixels.height = header_->height;
    pixels.stride = header_->stride;
    pixels.firstRow = std::int64_t{header_->height} - 1;
    pixels.rowDirection = -1;
    const std::uint64_t count = std::min(header_->dataBytes, in_.Remaining());
    if (count > SIZE_MAX) throw Failure::OutOfMemory();
    auto storage = std::make_shared<PageBuffer>(static_cast<std::size_t>(count));
    auto* const bytes = reinterpret_cast<std::uint8_t*>(storage->Data());
    pixels.storage = std::move(storage);
    pixels.bytes = bytes;
    pixels.byteCount = count;
    const auto rows = std::make_shared<ArrivingBmpRows>(pixels);
    arrival->BeginBottomUp(rows);
    // Pieces small enough that the first rows come soon, large enough to cost few calls.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    std::uint64_t read = 0;
    while (read < count) {
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, count - read));
      const std::size_t got = in_.ReadUpTo(bytes + read, step);
      read += got;
      if (got < step) break;
      arrival->Complete(static_cast<std::int32_t>(std::min<std::uint64_t>(
          read / pixels.stride, static_cast<std::uint64_t>(pixels.height))));
    }
    if (read < count) {
      rows->Cut(read);
      pixels.byteCount = read;
    }
    // The rows the file does not supply are complete too: they read as it leaves them.
    arrival->Complete(pixels.height);
    return std::make_unique<BmpRows>(std::move(pixels), std::nullopt);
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
