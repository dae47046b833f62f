// BMP files written byte by byte for the tests: every field can be given explicitly, so a test
// can make any header, sound or not, and the common pictures take one call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mozaikator::bmp_test {

inline std::string Le16(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out += static_cast<char>(b);
  return out;
}

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

// The 14-byte file header; the reader reads neither the file size nor `offBits`.
inline std::string FileHeader(std::uint32_t offBits = 0, const std::string& signature = "BM",
                              std::uint32_t fileSize = 0) {
  return signature + Le32(fileSize) + Le16(0) + Le16(0) + Le32(offBits);
}

struct Info {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::uint32_t clrUsed = 0;
  std::uint16_t planes = 1;
  std::uint32_t size =
      kInfoHeaderSize;  // the header's stated size; the bytes are cut or zero-padded to it
  std::string extra;    // bytes from offset 40 on (masks of the longer headers)
  std::uint32_t pelsPerMeter = 2835;  // both resolutions, which the reader passes over
};

inline std::string InfoHeader(const Info& info) {
  std::string header = Le32(info.size) + Le32(static_cast<std::uint32_t>(info.width)) +
                       Le32(static_cast<std::uint32_t>(info.height)) + Le16(info.planes) +
                       Le16(info.bitCount) + Le32(info.compression) + Le32(info.sizeImage) +
                       Le32(info.pelsPerMeter) + Le32(info.pelsPerMeter) + Le32(info.clrUsed) +
                       Le32(0) + info.extra;
  header.resize(info.size, '\0');
  return header;
}

inline std::string CoreHeader(std::uint16_t width, std::uint16_t height, std::uint16_t bitCount,
                              std::uint16_t planes = 1) {
  return Le32(12) + Le16(width) + Le16(height) + Le16(planes) + Le16(bitCount);
}

inline std::string Masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return Le32(red) + Le32(green) + Le32(blue);
}

// A colour-table entry: blue, green, red, reserved.  Any colour with members red, green and
// blue will do.
template <class Color>
std::string Entry(const Color& c) {
  return Bytes({c.blue, c.green, c.red, 0});
}
template <class Color>
std::string Entries(std::initializer_list<Color> colors) {
  std::string out;
  for (const Color& c : colors) out += Entry(c);
  return out;
}

// A complete file: file header (without size or offset), info header, then everything that
// follows it.
inline std::string File(const Info& info, const std::string& rest) {
  return FileHeader() + InfoHeader(info) + rest;
}

// A complete file whose file header states its size and where its pixel data begins.
inline std::string File(const Info& info, const std::string& colorTable,
                        const std::string& pixelData) {
  const auto offset = static_cast<std::uint32_t>(kFileHeaderSize + info.size + colorTable.size());
  return FileHeader(offset, "BM", offset + static_cast<std::uint32_t>(pixelData.size())) +
         InfoHeader(info) + colorTable + pixelData;
}

struct Rgb {
  std::uint8_t red, green, blue;
};

// A 24-bit bottom-up picture; `rows` lists the rows from the top, all of the same width.
inline std::string Bmp24(const std::vector<std::vector<Rgb>>& rows) {
  const auto height = static_cast<std::uint32_t>(rows.size());
  const auto width = rows.empty() ? 0 : static_cast<std::uint32_t>(rows.front().size());
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
  std::string pixels;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (const Rgb& pixel : *row) pixels += Bytes({pixel.blue, pixel.green, pixel.red});
    pixels.append(stride - width * 3, '\0');
  }
  Info info;
  info.width = static_cast<std::int32_t>(width);
  info.height = static_cast<std::int32_t>(height);
  info.pelsPerMeter = 0;
  return File(info, "", pixels);
}

// The 2 x 2 picture with red and green on top, blue and white below.
inline std::string FourColorPicture() {
  return Bmp24({{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}});
}

}  // namespace mozaikator::bmp_test
