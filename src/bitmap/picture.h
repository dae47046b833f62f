// The picture as the program sees it, whatever format it came from: its width, height and
// the colour of any pixel.  Each format's reader (picture_file.h) decodes a file into the
// rows of such a picture.
//
// A picture never changes once loaded, so any number of threads may read it at once, each
// through a BmpRowReader of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pixel_color.h"

namespace mozaikator {

class PageBuffer;
struct PictureFormat;
class RowArrival;

inline constexpr unsigned kBitsPerByte = 8;

// The most pixels a loadable picture may have: 16384 x 16384.  Every pixel costs a script
// line, so a few bytes that claim 60000 x 60000 pixels would otherwise run for hours and fill
// the disk; a 32-bit program could not hold the lines of such a picture anyway.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 28;

// The widest loadable picture: the rows a decoder keeps while decoding (a few, of up to 8 bytes
// per pixel for PNG) stay within tens of MiB.
inline constexpr std::uint32_t kMaxPictureWidth = std::uint32_t{1} << 21;

// A pixel's bytes in rows of colours (RgbRows, and the rows the readers decode).
inline constexpr std::size_t kBytesPerPixel = sizeof(PixelColor);

// The rows of a loaded picture as its format's reader keeps them, and their decoding.
class PictureRows {
 public:
  PictureRows(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
  virtual ~PictureRows() = default;
  PictureRows(const PictureRows&) = delete;
  PictureRows& operator=(const PictureRows&) = delete;

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }  // never negative

  // The colours of out.size() pixels of row y (from the top as displayed) from column x on,
  // decoded afresh.  0 <= x, x + out.size() <= Width, 0 <= y < Height.
  virtual void ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const = 0;
  // Whether ReadRow decodes a row from its start, wherever x lies (run-length data): a reader
  // that reads parts of rows then keeps the row it decoded.
  virtual bool DecodesFromRowStart() const { return false; }
  // The alphas of row y (from the top), one byte a pixel (0 transparent, 255 opaque), where the
  // picture was loaded with its alpha kept and its file carries transparency; else null.
  virtual const std::uint8_t* AlphaRow(std::int32_t /*y*/) const { return nullptr; }
  // Row y (from the top) as the colours ReadRow gives, where the rows are stored so; else
  // null, and ReadRow decodes them.
  virtual const PixelColor* StoredColors(std::int32_t /*y*/) const { return nullptr; }

 private:
  std::int32_t width_;
  std::int32_t height_;
};

// Rows of red, green, blue bytes, as the readers of compressed formats decode them: row i
// (from the top) at byte i * width * 3, with no padding.
class RgbRows final : public PictureRows {
 public:
  // `alpha`, when not null, holds width x height alphas, the top row first.
  RgbRows(std::int32_t width, std::int32_t height, std::shared_ptr<const PageBuffer> rows,
          std::shared_ptr<const PageBuffer> alpha = nullptr);
  void ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const override;
  const std::uint8_t* AlphaRow(std::int32_t y) const override;
  const PixelColor* StoredColors(std::int32_t y) const override;

 private:
  std::shared_ptr<const PageBuffer> storage_;
  const std::uint8_t* bytes_;
  std::size_t stride_;
  std::shared_ptr<const PageBuffer> alphaStorage_;
  const std::uint8_t* alpha_;
};

// The colour of each index of an indexed picture: 256 entries, so that any byte indexes it.
using IndexColors = std::array<PixelColor, 256>;

// Rows of indexes of 1, 2, 4 or 8 bits into a table of colours, as palette and grey pictures
// are held at their own depth: row i (from the top) at byte i * IndexStride(width, bits), the
// leftmost pixel in a byte's most significant bits, rows padded to whole bytes.
class IndexedRows final : public PictureRows {
 public:
  // `alpha`, when not null, holds width x height alphas, the top row first.
  IndexedRows(std::int32_t width, std::int32_t height, unsigned bits, const IndexColors& colors,
              std::shared_ptr<const PageBuffer> rows,
              std::shared_ptr<const PageBuffer> alpha = nullptr);
  void ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const override;
  const std::uint8_t* AlphaRow(std::int32_t y) const override;

 private:
  std::shared_ptr<const PageBuffer> storage_;
  const std::uint8_t* bytes_;
  std::size_t stride_;
  unsigned bits_;
  IndexColors colors_;
  std::shared_ptr<const PageBuffer> alphaStorage_;
  const std::uint8_t* alpha_;
};

// The bytes of a row of `width` indexes of `bits` bits.
inline std::size_t IndexStride(std::uint32_t width, unsigned bits) {
  return static_cast<std::size_t>((std::uint64_t{width} * bits + kBitsPerByte - 1) / kBitsPerByte);
}

// How a picture is loaded: what of its file's transparency and orientation is applied, and the
// size it is shrunk to fit.
struct PictureOptions {
  // Above 0, the alphas of a file that carries transparency are kept, and a pixel whose alpha
  // is below it is one to leave out; 0: alpha is ignored.
  std::uint8_t alphaThreshold = 0;
  // The orientation the file records is applied, so that the rows are those of the upright
  // picture; else the pixels are as stored.
  bool applyOrientation = false;
  // Bounds of the loaded picture's size (0: none): a larger picture is shrunk to fit both.
  std::uint32_t maxWidth = 0;
  std::uint32_t maxHeight = 0;
  // The colour whose pixels give no line, which counts as fully transparent where the picture
  // is shrunk.
  std::optional<PixelColor> transparent;
};

// The loaded picture, of whichever format the file has: BMP, PNG or any other that the format
// table of picture_file.cpp reads.  The name is the one the program has always called its
// picture by; it says nothing about the format.
class BmpPicture {
 public:
  BmpPicture();
  ~BmpPicture();
  BmpPicture(const BmpPicture&) = delete;
  BmpPicture& operator=(const BmpPicture&) = delete;

  // Replaces the picture by the content of the file, read by the reader its first bytes call
  // for (picture_file.h).  On failure (a Failure of class EFOpenError, EReadError,
  // EInvalidGraphic, EOutOfMemory) the picture stays as it was.  `arrival`, when given, is
  // begun where the rows are decoded from the top down, told of them as they are, and ended
  // once the load is over (row_arrival.h).  `options` say what of the file's transparency
  // (AlphaRow, AlphaThreshold; a picture with alphas kept never has its rows arrive) and
  // orientation is applied (the rows turned upright, picture_orientation.h, right after they
  // are read; a picture so turned never has its rows arrive), and the size to fit: a larger
  // picture is shrunk to its mosaic (picture_shrink.h), and its rows never arrive.  A BMP
  // picture has no alpha and no orientation.
  void Load(const std::string& path, RowArrival* arrival = nullptr,
            const PictureOptions& options = {});
  // A load of a file's content given in memory, for tests and checks
  // (picture_file_testing.h).
  friend void LoadBytes(BmpPicture& picture, std::span<const std::uint8_t> bytes,
                        const PictureFormat* format, const PictureOptions& options);

  std::int32_t Width() const { return rows_->Width(); }
  std::int32_t Height() const { return rows_->Height(); }  // never negative

  // The rows, for a reader of them.  Valid until the next load.
  const PictureRows& Rows() const { return *rows_; }

  // The alphas of row y (from the top), or null where no pixel of the picture is left out for
  // its alpha; and the alpha below which a pixel is left out.
  const std::uint8_t* AlphaRow(std::int32_t y) const { return rows_->AlphaRow(y); }
  bool HasAlpha() const { return Height() > 0 && AlphaRow(0) != nullptr; }
  std::uint8_t AlphaThreshold() const { return alphaThreshold_; }
  // Whether the picture was shrunk to fit the bounds of its load.  Its pixels of the
  // transparent colour then count among its alphas: which of its pixels give a line is the
  // alphas' word alone, and its colours are not tested against the transparent colour.
  bool Shrunk() const { return shrunk_; }

 private:
  // Makes `rows` the picture's, shrunk to fit the bounds of `options`.
  void Store(std::unique_ptr<const PictureRows> rows, const PictureOptions& options);

  std::unique_ptr<const PictureRows> rows_;
  std::uint8_t alphaThreshold_ = 0;
  bool shrunk_ = false;
};

// Reads the rows of a picture for one caller (one thread).  Valid while the picture keeps the
// content it had when the reader was made: a new load of the picture ends it.
class BmpRowReader {
 public:
  explicit BmpRowReader(const BmpPicture& picture) : rows_(&picture.Rows()) {}
  explicit BmpRowReader(const PictureRows& rows) : rows_(&rows) {}

  // The colours of out.size() pixels of row y (from the top as displayed) from column x on.
  // 0 <= x, x + out.size() <= Width, 0 <= y < Height.
  void Read(std::int32_t x, std::int32_t y, std::span<PixelColor> out);
  // Column x from the left, row y from the top: a row read of one pixel.
  PixelColor At(std::int32_t x, std::int32_t y);

 private:
  void ReadFromRowStart(std::int32_t x, std::int32_t y, std::span<PixelColor> out);

  const PictureRows* rows_;
  std::vector<PixelColor> decodedRow_;  // rows decoded from their start: the last one whole
  std::int64_t decodedRowIndex_ = -1;
};

}  // namespace mozaikator
