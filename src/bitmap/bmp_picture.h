// A Windows BMP picture loaded into memory: its width, height and the colour of any pixel.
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
// - Pictures of more than kMaxPicturePixels pixels are refused, whatever the layout: every
//   pixel costs a script line, so a few bytes that claim 60000 x 60000 pixels would otherwise
//   run for hours and fill the disk; a 32-bit program could not hold the lines of such a
//   picture anyway.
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
// The picture itself never changes once loaded, so any number of threads may read it at once,
// each through a BmpRowReader of its own.  Reading a whole row of a run-length picture decodes
// it into the caller's buffer; a reader that is asked for parts of rows keeps one decoded row
// (3 bytes per pixel, within 6 MiB), so reading rows in chunks decodes each row once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mozaikator {

class PageBuffer;
class BmpRowReader;

// The most pixels a loadable picture may have: 16384 x 16384.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 28;

struct PixelColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const PixelColor&, const PixelColor&) = default;
};

class BmpPicture {
 public:
  BmpPicture();
  ~BmpPicture();
  BmpPicture(const BmpPicture&) = delete;
  BmpPicture& operator=(const BmpPicture&) = delete;

  // Replaces the picture by the content of the file; on failure (a Failure of class
  // EFOpenError, EReadError, EInvalidGraphic, EOutOfMemory) the picture stays as it was.
  void Load(const std::string& path);
  // The same for a file's content given in memory (failures as for Load, but EFOpenError).
  void LoadBytes(std::span<const std::uint8_t> bytes);

  // Replaces the picture by `width` x `height` pixels that a reader of another format has
  // decoded: `rows` holds the rows from the top, each `width` pixels of three bytes red,
  // green, blue, with no padding.
  void AdoptRgbRows(std::int32_t width, std::int32_t height,
                    std::shared_ptr<const PageBuffer> rows);

  std::int32_t Width() const;
  std::int32_t Height() const;  // never negative

  // Conveniences for a few queries, as BmpRowReader::At and BmpRowReader::Read answer them;
  // a run-length row is decoded up to the last pixel asked for on every call, so scans use a
  // reader.
  PixelColor PixelAt(std::int32_t x, std::int32_t y) const;
  void RowAt(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const;

 private:
  friend class BmpRowReader;
  struct Data;
  std::unique_ptr<const Data> data_;
};

// Reads the rows of a picture for one caller (one thread).  Valid while the picture keeps the
// content it had when the reader was made: a new load of the picture ends it.
class BmpRowReader {
 public:
  explicit BmpRowReader(const BmpPicture& picture);

  // The colours of out.size() pixels of row y (from the top as displayed) from column x on.
  // 0 <= x, x + out.size() <= Width, 0 <= y < Height.
  void Read(std::int32_t x, std::int32_t y, std::span<PixelColor> out);
  // Column x from the left, row y from the top: a row read of one pixel.
  PixelColor At(std::int32_t x, std::int32_t y);

 private:
  void ReadRunLength(std::int32_t x, std::int32_t y, std::span<PixelColor> out);

  const BmpPicture::Data* data_;
  std::vector<PixelColor> decodedRow_;  // run-length only: the row last decoded whole
  std::int64_t decodedRowIndex_ = -1;
};

}  // namespace mozaikator
