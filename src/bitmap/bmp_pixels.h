// The pixels of a BMP picture as the file stores them, and one row decoder per uncompressed
// layout: indexed pixels through the colour table, masked pixels through their channel
// fields, 24- and 32-bit pixels as blue, green, red bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "bitmap/picture.h"
#include "platform/page_buffer.h"

namespace mozaikator::bmp {

constexpr unsigned kNibbleBits = 4;
constexpr std::uint8_t kLowNibble = 0x0F;
constexpr std::size_t kChannelCount = 3;  // red, green, blue: masks, fields, colour bytes
// Blue, green, red: the order of a colour-table entry and of a 24- or 32-bit pixel.
constexpr std::size_t kBgrBlue = 0;
constexpr std::size_t kBgrGreen = 1;
constexpr std::size_t kBgrRed = 2;
constexpr unsigned kChannelBits = 8;
constexpr unsigned kChannelMax = 255;

// The colour table always has this many entries, so that no index can read past it.
constexpr std::size_t kColorTableCapacity = 256;
using ColorTable = std::array<PixelColor, kColorTableCapacity>;

inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

enum class Layout : std::uint8_t {
  kIndex1,
  kIndex4,
  kIndex8,
  kFields16,
  kFields32,
  kBgr24,
  kBgr32,
  kRunLength8,
  kRunLength4,
};

inline bool IsRunLength(Layout layout) {
  return layout == Layout::kRunLength8 || layout == Layout::kRunLength4;
}

// One colour channel of a masked pixel: the field the mask selects, narrowed to its top
// 8 bits and widened to 8 bits through a table.
struct ChannelField {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::array<std::uint8_t, kColorTableCapacity> widen{};

  std::uint8_t Of(std::uint32_t pixel) const { return widen[(pixel & mask) >> shift]; }
};

// Nothing when the mask's bits are not one contiguous run; a zero mask gives a zero channel.
std::optional<ChannelField> FieldOf(std::uint32_t mask);

// How stored pixels turn into colours.
struct PixelFormat {
  Layout layout = Layout::kBgr24;
  unsigned bitCount = 24;
  ColorTable colors{};
  std::array<ChannelField, kChannelCount> fields{};
};

inline PixelColor FromBgr(const std::uint8_t* p) {
  return PixelColor{p[kBgrRed], p[kBgrGreen], p[kBgrBlue]};
}

inline PixelColor FromFields(const std::array<ChannelField, kChannelCount>& fields,
                             std::uint32_t pixel) {
  return PixelColor{fields[0].Of(pixel), fields[1].Of(pixel), fields[2].Of(pixel)};
}

// The row decoder: out.size() pixels of `line` from column `first` on, every one of them
// supplied whole.  Inlined, so that a read of one pixel costs little more than its decoding.
[[gnu::always_inline]] inline void DecodePixels(const PixelFormat& format, const std::uint8_t* line,
                                                std::uint64_t first, std::span<PixelColor> out) {
  const std::size_t count = out.size();
  const PixelColor* const colors = format.colors.data();  // 256 entries: any byte indexes it
  switch (format.layout) {
    case Layout::kIndex1:
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t c = first + i;
        out[i] = colors[(line[c / kBitsPerByte] >> (kBitsPerByte - 1 - c % kBitsPerByte)) & 1];
      }
      return;
    case Layout::kIndex4:
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t c = first + i;
        out[i] = colors[c % 2 == 0 ? line[c / 2] >> kNibbleBits : line[c / 2] & kLowNibble];
      }
      return;
    case Layout::kIndex8:
      for (std::size_t i = 0; i < count; ++i) out[i] = colors[line[first + i]];
      return;
    case Layout::kFields16:
      for (std::size_t i = 0; i < count; ++i)
        out[i] = FromFields(format.fields, LoadU16(&line[(first + i) * 2]));
      return;
    case Layout::kFields32:
      for (std::size_t i = 0; i < count; ++i)
        out[i] = FromFields(format.fields, LoadU32(&line[(first + i) * 4]));
      return;
    case Layout::kBgr24:
      for (std::size_t i = 0; i < count; ++i) out[i] = FromBgr(&line[(first + i) * 3]);
      return;
    case Layout::kBgr32:
      for (std::size_t i = 0; i < count; ++i) out[i] = FromBgr(&line[(first + i) * 4]);
      return;
    case Layout::kRunLength8:
    case Layout::kRunLength4:
      return;
  }
}

// The pixel data of a picture: for an uncompressed picture the pixel bytes the file supplied
// (at most Stride x Height), for a run-length picture its compressed data.
struct StoredPixels {
  PixelFormat format;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Stored row of displayed row y: firstRow + y * rowDirection, for either row order.
  std::int64_t firstRow = 0;
  std::int64_t rowDirection = 1;
  std::uint64_t stride = 0;
  const std::uint8_t* bytes = nullptr;
  std::uint64_t byteCount = 0;
  // Where `bytes` lives.
  std::shared_ptr<const PageBuffer> storage;

  std::int64_t StoredRow(std::int32_t y) const { return firstRow + y * rowDirection; }

  // Uncompressed layouts: the colours of out.size() pixels of stored row `row` from column
  // `first` on.  The bytes of a pixel that the file did not supply read as zero.
  void ReadRow(std::int64_t row, std::uint64_t first, std::span<PixelColor> out) const {
    const std::uint64_t rowOffset = static_cast<std::uint64_t>(row) * stride;
    // The pixels asked for lie within the row's stride: when the file supplied the last byte
    // they need, it supplied them all.
    const std::uint64_t end =
        rowOffset + ((first + out.size()) * format.bitCount + kBitsPerByte - 1) / kBitsPerByte;
    if (end <= byteCount) [[likely]] {
      DecodePixels(format, bytes + rowOffset, first, out);
      return;
    }
    ReadCutRow(rowOffset, first, out);
  }

 private:
  // ReadRow for a row that the file cut short: kept out of line, so that the common case stays
  // small.
  [[gnu::noinline]] void ReadCutRow(std::uint64_t rowOffset, std::uint64_t first,
                                    std::span<PixelColor> out) const;
};

}  // namespace mozaikator::bmp
