// Writes little-endian TIFF files byte by byte for the tests: one directory of the entries
// given, right after the file header, and the pixel data after it.  It needs no library, so
// any tag can be made sound or damaged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mozaikator::tiff_test {

// One directory entry: tag, type (3 SHORT, 4 LONG), count, and the value itself (a value of
// 4 bytes or fewer, as TIFF keeps it in the entry).
using Entry = std::array<std::uint32_t, 4>;

inline std::string Le16(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
inline std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

// Where the pixel data of a file of `entries` entries begins.
inline std::uint32_t PixelsAt(std::size_t entries) {
  return static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4);
}

inline std::string File(const std::vector<Entry>& entries, const std::string& pixels = {}) {
  std::string bytes =
      std::string("II*\0", 4) + Le32(8) + Le16(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [tag, type, count, value] : entries) {
    bytes +=
        Le16(tag) + Le16(type) + Le32(count) + (type == 3 ? Le16(value) + Le16(0) : Le32(value));
  }
  return bytes + Le32(0) + pixels;
}

// The directory of a picture in one strip of `count` bytes, right after the directory: grey
// (black at 0) of one sample or RGB of three (one BitsPerSample for them all, as libtiff
// takes it), `bits` a sample, `compression` (1 none, 5 LZW, 8 Deflate).
inline std::vector<Entry> OneStrip(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                                   std::uint32_t compression, std::uint32_t count,
                                   std::uint32_t samples = 1) {
  return {{256, 4, 1, width},
          {257, 4, 1, height},
          {258, 3, 1, bits},
          {259, 3, 1, compression},
          {262, 3, 1, samples == 3 ? 2u : 1u},
          {273, 4, 1, PixelsAt(9)},
          {277, 3, 1, samples},
          {278, 4, 1, height},
          {279, 4, 1, count}};
}

}  // namespace mozaikator::tiff_test
