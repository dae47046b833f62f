// Writes PNG files byte by byte for the tests: chunks with their CRC, image data in a zlib
// stream of stored (uncompressed) blocks, scanlines with any filter type, Adam7 passes.  It
// needs no library, so the files do not depend on the decoder they test, and any chunk can
// be made sound or damaged.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace mozaikator::png_test {

inline const std::string kSignature("\x89PNG\r\n\x1A\n", 8);

inline std::string Be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
          static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

inline std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// A chunk: length, type, data, CRC of type and data.
inline std::string Chunk(std::string_view type, std::string_view data) {
  const std::string body = std::string(type) + std::string(data);
  return Be32(static_cast<std::uint32_t>(data.size())) + body + Be32(Crc32(body));
}

// A zlib stream of stored blocks, with its Adler-32 check.
inline std::string Zlib(std::string_view data) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + length == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out += data.substr(at, length);
    at += length;
  } while (at < data.size());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : data) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  return out + Be32((b << 16) | a);
}

inline std::string Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                        std::uint8_t colorType, bool interlaced = false) {
  return Chunk("IHDR", Be32(width) + Be32(height) +
                           std::string{static_cast<char>(depth), static_cast<char>(colorType), 0, 0,
                                       static_cast<char>(interlaced ? 1 : 0)});
}

inline unsigned ChannelsOf(std::uint8_t colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;  // grey, palette index
  }
}

struct Image {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t depth = 8;
  std::uint8_t colorType = 2;
  bool interlaced = false;
  // The filter type of every scanline, 0 to 4; kEveryFilter gives scanline i type i % 5.
  std::uint8_t filter = 0;
  static constexpr std::uint8_t kEveryFilter = 5;
  // The samples of each pixel in the colour type's order, pixel after pixel, rows from the top.
  std::vector<std::uint16_t> samples;
  std::string beforeImage;  // chunks between IHDR and IDAT: PLTE, tRNS, gAMA, ...
  std::string afterImage;   // chunks between IDAT and IEND

  std::uint16_t Sample(std::uint32_t x, std::uint32_t y, unsigned channel) const {
    return samples[(std::size_t{y} * width + x) * ChannelsOf(colorType) + channel];
  }
};

// The Paeth predictor of a byte from its left, upper and upper-left neighbours.
inline std::uint8_t Paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<std::uint8_t>(left);
  if (toUp <= toUpLeft) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(upLeft);
}

// Scanline `raw` filtered with `type`, against the scanline above it (`above`, zeros for the
// first of a pass); a pixel's bytes are compared with those `step` bytes before them.
inline std::string Filtered(std::uint8_t type, const std::string& raw, const std::string& above,
                            std::size_t step) {
  std::string out(1, static_cast<char>(type));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const int x = static_cast<std::uint8_t>(raw[i]);
    const int left = i >= step ? static_cast<std::uint8_t>(raw[i - step]) : 0;
    const int up = static_cast<std::uint8_t>(above[i]);
    const int upLeft = i >= step ? static_cast<std::uint8_t>(above[i - step]) : 0;
    int predicted = 0;
    switch (type) {
      case 1:
        predicted = left;
        break;
      case 2:
        predicted = up;
        break;
      case 3:
        predicted = (left + up) / 2;
        break;
      case 4:
        predicted = Paeth(left, up, upLeft);
        break;
      default:
        break;
    }
    out += static_cast<char>((x - predicted) & 0xFF);
  }
  return out;
}

// The filtered scanlines of the image, pass after pass when interlaced.
inline std::string ImageData(const Image& image) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  const std::vector<Pass> passes =
      image.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                       : std::vector<Pass>{{0, 0, 1, 1}};
  const unsigned channels = ChannelsOf(image.colorType);
  const std::size_t step = std::max<std::size_t>(1, channels * image.depth / 8);
  std::string out;
  std::size_t scanline = 0;
  for (const Pass& pass : passes) {
    if (pass.x0 >= image.width) continue;  // a pass with no columns has no scanlines
    std::string above;
    for (std::uint32_t y = pass.y0; y < image.height; y += pass.dy) {
      std::string raw;
      unsigned bits = 0;
      std::uint32_t pending = 0;
      for (std::uint32_t x = pass.x0; x < image.width; x += pass.dx) {
        for (unsigned c = 0; c < channels; ++c) {
          const std::uint16_t sample = image.Sample(x, y, c);
          if (image.depth == 16) {
            raw += static_cast<char>(sample >> 8);
            raw += static_cast<char>(sample & 0xFF);
          } else {
            pending = (pending << image.depth) | sample;
            bits += image.depth;
            if (bits == 8) {
              raw += static_cast<char>(pending);
              pending = 0;
              bits = 0;
            }
          }
        }
      }
      if (bits > 0) raw += static_cast<char>(pending << (8 - bits));
      if (above.empty()) above.assign(raw.size(), '\0');
      const auto type = static_cast<std::uint8_t>(
          image.filter == Image::kEveryFilter ? scanline % 5 : image.filter);
      out += Filtered(type, raw, above, step);
      above = raw;
      ++scanline;
    }
  }
  return out;
}

inline std::string File(const Image& image) {
  return kSignature +
         Ihdr(image.width, image.height, image.depth, image.colorType, image.interlaced) +
         image.beforeImage + Chunk("IDAT", Zlib(ImageData(image))) + image.afterImage +
         Chunk("IEND", "");
}

// The 2 x 2 picture with red and green on top, blue and white below, as 8-bit RGB.
inline std::string FourColorPng() {
  Image image;
  image.width = 2;
  image.height = 2;
  image.samples = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  return File(image);
}

}  // namespace mozaikator::png_test
