// The BMP reader on arbitrary bytes: a load either fails with one of the reader's own
// failures and leaves the picture as it was, or gives a picture whose every queried pixel
// can be answered; uncompressed pictures answer exactly what their bytes say.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/picture_testing.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture.h"
#include "bitmap/picture_file.h"
#include "fuzz_support.h"
#include "platform/failure.h"

namespace mozaikator::fuzz {

namespace {

// Pictures with more pixels than this are sampled, not queried whole.
constexpr std::uint64_t kWholeQueryLimit = std::uint64_t{1} << 16;
// Rows and columns a sample takes along each side.
constexpr std::int32_t kSampleSide = 64;
// About how many pixels the decoded rows of a sample may hold, so that a check stays quick.
constexpr std::int32_t kDecodedPixelsPerCheck = 1 << 20;

std::uint32_t U32(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (at + i < size) value |= static_cast<std::uint32_t>(data[at + i]) << (8 * i);
  }
  return value;
}
std::uint16_t U16(const std::uint8_t* data, std::size_t size, std::size_t at) {
  return static_cast<std::uint16_t>(U32(data, size, at) & 0xFFFF);
}

// What an uncompressed picture with a 40-byte header must answer, read straight from the
// bytes: the pixel data follows the colour table, at most the image size of it (or the pixel
// array's size when that is 0 or smaller) counts, and the bytes of a pixel that the data
// does not supply read as zero (a pixel with none of its bytes is black).  Indexed pixels
// answer their colour-table entry, or black past the entries the file gives; 16-bit pixels
// are 5 bits each of red, green and blue, widened by rounding.
class PlainPicture {
 public:
  static std::optional<PlainPicture> From(const std::uint8_t* data, std::size_t size) {
    if (size < 54 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
    if (U32(data, size, 14) != 40 || U16(data, size, 26) != 1 || U32(data, size, 30) != 0)
      return std::nullopt;
    const std::uint16_t bitCount = U16(data, size, 28);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
      return std::nullopt;
    }
    const auto width = static_cast<std::int32_t>(U32(data, size, 18));
    const auto height = static_cast<std::int32_t>(U32(data, size, 22));
    if (width < 0 || height == INT32_MIN) return std::nullopt;
    const std::uint32_t clrUsed = U32(data, size, 46);
    const std::uint64_t colors = clrUsed != 0 ? clrUsed : bitCount <= 8 ? (1u << bitCount) : 0;
    const std::uint64_t tableBytes = colors * 4;
    if (54 + tableBytes > size) return std::nullopt;

    PlainPicture picture;
    picture.table_ = data + 54;
    picture.colors_ = std::min<std::uint64_t>(colors, 256);
    picture.data_ = data + 54 + tableBytes;
    picture.width_ = width;
    picture.height_ = height < 0 ? -height : height;
    picture.topDown_ = height < 0;
    picture.bitCount_ = bitCount;
    picture.stride_ = (std::uint64_t{static_cast<std::uint32_t>(width)} * bitCount + 31) / 32 * 4;
    const std::uint64_t arrayBytes = picture.stride_ * static_cast<std::uint64_t>(picture.height_);
    if (arrayBytes > 0xFFFFFFFFu) return std::nullopt;
    if (std::uint64_t{static_cast<std::uint32_t>(width)} *
            static_cast<std::uint64_t>(picture.height_) >
        kMaxPicturePixels) {
      return std::nullopt;
    }
    const std::uint32_t sizeImage = U32(data, size, 34);
    const std::uint64_t imageSize = sizeImage != 0 ? sizeImage : arrayBytes;
    picture.supplied_ = std::min({imageSize, arrayBytes, size - 54 - tableBytes});
    return picture;
  }

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  PixelColor At(std::int32_t x, std::int32_t y) const {
    const std::uint64_t row =
        topDown_ ? static_cast<std::uint64_t>(y) : static_cast<std::uint64_t>(height_ - 1 - y);
    const std::uint64_t bit = row * stride_ * 8 + static_cast<std::uint64_t>(x) * bitCount_;
    const std::uint64_t at = bit / 8;
    if (at >= supplied_) return PixelColor{};
    // Bytes of the pixel beyond the supplied data read as zero.
    const auto byte = [&](std::uint64_t i) -> unsigned {
      return at + i < supplied_ ? data_[at + i] : 0u;
    };
    switch (bitCount_) {
      case 1:
      case 4:
      case 8: {
        const unsigned shift = static_cast<unsigned>(8 - bitCount_ - bit % 8);
        const unsigned index = (byte(0) >> shift) & ((1u << bitCount_) - 1);
        if (index >= colors_) return PixelColor{};
        const std::uint8_t* entry = table_ + index * 4;
        return PixelColor{entry[2], entry[1], entry[0]};
      }
      case 16: {
        const unsigned value = byte(0) | (byte(1) << 8);
        const auto widen = [](unsigned field) {
          return static_cast<std::uint8_t>((field * 255 + 15) / 31);
        };
        return PixelColor{widen((value >> 10) & 31), widen((value >> 5) & 31), widen(value & 31)};
      }
      default:
        return PixelColor{static_cast<std::uint8_t>(byte(2)), static_cast<std::uint8_t>(byte(1)),
                          static_cast<std::uint8_t>(byte(0))};
    }
  }

 private:
  const std::uint8_t* table_ = nullptr;
  std::uint64_t colors_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool topDown_ = false;
  unsigned bitCount_ = 24;
  std::uint64_t stride_ = 0;
  std::uint64_t supplied_ = 0;
};

// A small picture that every check loads first, to see that a failed load keeps it.
std::span<const std::uint8_t> KnownPicture() {
  static const std::vector<std::uint8_t> file = [] {
    // 3 x 2, 24 bits, bottom-up: rows of 12 bytes (9 colour bytes and 3 of padding).
    constexpr std::uint8_t kHeaders[] = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                                         0,   0,   0,  3, 0, 0, 0, 2, 0, 0, 0,  1, 0, 24, 0};
    std::vector<std::uint8_t> bytes(54, 0);  // the fields after the bit count are zero
    std::copy(std::begin(kHeaders), std::end(kHeaders), bytes.begin());
    for (std::uint8_t i = 0; i < 24; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 10 + 1));
    return bytes;
  }();
  return file;
}

std::string Describe(std::int32_t x, std::int32_t y, const PixelColor& color) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ") = " + std::to_string(color.red) +
         "," + std::to_string(color.green) + "," + std::to_string(color.blue);
}

void RequireSameKnownPicture(const BmpPicture& picture, const BmpPicture& known) {
  Require(picture.Width() == known.Width() && picture.Height() == known.Height(),
          "a failed load changed the picture's size");
  for (std::int32_t y = 0; y < known.Height(); ++y) {
    for (std::int32_t x = 0; x < known.Width(); ++x) {
      if (PixelAt(picture, x, y) != PixelAt(known, x, y)) {
        Broken("a failed load changed pixel " + Describe(x, y, PixelAt(picture, x, y)));
      }
    }
  }
}

// The positions queried: every pixel in the driver's order (rows from the bottom up, each
// from the left) when there are few, else the first and last rows and columns and an evenly
// spread grid of `samples`, in the same order.
std::vector<std::int32_t> QueriedPositions(std::int32_t count, bool whole, std::int32_t samples) {
  std::vector<std::int32_t> positions;
  if (whole || count <= samples) {
    for (std::int32_t i = 0; i < count; ++i) positions.push_back(i);
    return positions;
  }
  const std::int32_t step = count / samples;
  for (std::int32_t i = 0; i < samples; ++i) positions.push_back(i * step);
  for (std::int32_t i = 0; i < 4; ++i) positions.push_back(count - 1 - i);
  positions.push_back(1);
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

}  // namespace

void CheckBitmapInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  // The BMP reader whatever the input begins with.
  static const PictureFormat* const bmp = FormatNamed("BMP");
  Require(bmp != nullptr, "no BMP reader in the table of formats");

  BmpPicture known;
  LoadBytes(known, KnownPicture());
  BmpPicture picture;
  LoadBytes(picture, KnownPicture());
  try {
    LoadBytes(picture, input, bmp);
  } catch (...) {
    RequirePictureLoadFailure(PictureReaders::kBmp);
    RequireSameKnownPicture(picture, known);
    return;
  }

  const std::int32_t width = picture.Width();
  const std::int32_t height = picture.Height();
  Require(width >= 0 && height >= 0,
          "negative size " + std::to_string(width) + " x " + std::to_string(height));
  if (size == 0) Require(width == 0 && height == 0, "an empty file gave a picture with pixels");

  // A fresh picture loads the same: the first picture's content did not leak into the load.
  BmpPicture fresh;
  LoadBytes(fresh, input, bmp);
  Require(fresh.Width() == width && fresh.Height() == height, "a second load gave another size");
  RequireShrunkLoad(fresh, input, bmp);

  const std::optional<PlainPicture> direct = PlainPicture::From(data, size);
  if (direct) {
    Require(direct->Width() == width && direct->Height() == height,
            "uncompressed picture of size " + std::to_string(width) + " x " +
                std::to_string(height) + ", the header says " + std::to_string(direct->Width()) +
                " x " + std::to_string(direct->Height()));
  }

  if (width == 0 || height == 0) return;  // nothing to query, however long the other side
  const bool whole =
      std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height) <=
      kWholeQueryLimit;
  // A run-length row is decoded whole for any pixel of it: very wide pictures get fewer rows.
  const std::int32_t rowSamples = std::clamp(kDecodedPixelsPerCheck / width, 2, kSampleSide);
  const std::vector<std::int32_t> columns = QueriedPositions(width, whole, kSampleSide);
  std::vector<std::int32_t> rows = QueriedPositions(height, whole, rowSamples);
  std::reverse(rows.begin(), rows.end());  // the driver's order: bottom row first
  // Single pixels, chunks of rows and whole rows each through a reader of their own, and
  // whole rows through the picture's own row query, which keeps no decoded row.
  BmpRowReader pixels(picture);
  BmpRowReader chunks(picture);
  BmpRowReader wholeRows(picture);
  std::vector<PixelColor> row(static_cast<std::size_t>(width));
  std::vector<PixelColor> uncached(static_cast<std::size_t>(width));
  // The driver reads rows in chunks; each chunk answers what the pixels answer one by one.
  // Chunks of 1 to 64 pixels, the length chosen by the input, from each queried column.
  const std::int32_t chunkLength = static_cast<std::int32_t>(1 + size % 64);
  std::vector<PixelColor> chunk;
  for (const std::int32_t y : rows) {
    wholeRows.Read(0, y, row);
    RowAt(picture, 0, y, uncached);
    for (const std::int32_t x : columns) {
      const PixelColor color = pixels.At(x, y);
      if (direct && color != direct->At(x, y)) {
        Broken("pixel " + Describe(x, y, color) + ", the file says " +
               Describe(x, y, direct->At(x, y)));
      }
      const auto at = static_cast<std::size_t>(x);
      if (row[at] != color || uncached[at] != color) {
        Broken("whole row " + std::to_string(y) + " answers " + Describe(x, y, row[at]) + " and " +
               Describe(x, y, uncached[at]) + ", the pixel " + Describe(x, y, color));
      }
      if (whole && x % chunkLength != 0) continue;
      chunk.resize(static_cast<std::size_t>(std::min(chunkLength, width - x)));
      chunks.Read(x, y, chunk);
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        const auto column = static_cast<std::int32_t>(x + static_cast<std::int32_t>(i));
        if (chunk[i] != pixels.At(column, y)) {
          Broken("row chunk from (" + std::to_string(x) + ", " + std::to_string(y) + ") answers " +
                 Describe(column, y, chunk[i]) + ", the pixel " +
                 Describe(column, y, pixels.At(column, y)));
        }
      }
    }
  }
  // Against the driver's order, and the same answers again: a run-length picture decodes rows
  // on demand and must answer any order alike.
  BmpRowReader freshPixels(fresh);
  for (auto y = rows.rbegin(); y != rows.rend(); ++y) {
    for (auto x = columns.rbegin(); x != columns.rend(); ++x) {
      if (freshPixels.At(*x, *y) != pixels.At(*x, *y)) {
        Broken("pixel (" + std::to_string(*x) + ", " + std::to_string(*y) +
               ") differs between two loads or two query orders");
      }
    }
  }
}

}  // namespace mozaikator::fuzz
