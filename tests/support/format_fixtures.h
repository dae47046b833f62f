// The JPEG, GIF and WebP fixtures (tests/fixtures/formats, made by its make.sh) and the
// pixels of the PNM files beside them, as the libraries' own decoders wrote them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/picture.h"
#include "support/bmp_writer.h"
#include "support/test_paths.h"

namespace mozaikator::format_test {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(testing::FixturesFolder() + "/formats/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A binary PNM picture (P5 grey or P6 colour, maxval 255): its rows from the top; grey g as
// (g, g, g).  Empty when the bytes are no such picture.
inline std::vector<std::vector<PixelColor>> PnmRows(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if ((magic != "P5" && magic != "P6") || maxval != 255 || width <= 0 || height <= 0) return {};
  const bool grey = magic == "P5";
  std::vector<std::vector<PixelColor>> rows(static_cast<std::size_t>(height));
  for (auto& row : rows) {
    for (int x = 0; x < width; ++x) {
      PixelColor c;
      c.red = static_cast<std::uint8_t>(in.get());
      c.green = grey ? c.red : static_cast<std::uint8_t>(in.get());
      c.blue = grey ? c.red : static_cast<std::uint8_t>(in.get());
      row.push_back(c);
    }
  }
  return in ? rows : std::vector<std::vector<PixelColor>>{};
}

// A fixture's NAME.rgba, as make_alpha.py and make_orientation.py write what Pillow reads:
// "WIDTH HEIGHT", then "R G B A" a pixel, the top row first.
struct RgbaPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<PixelColor> colors;  // the top row first
  std::vector<std::uint8_t> alphas;
  bool complete = false;  // the file held every pixel
};

inline RgbaPicture RgbaOf(const std::string& name) {
  std::istringstream in(Fixture(name + ".rgba"));
  RgbaPicture picture;
  in >> picture.width >> picture.height;
  for (std::int32_t i = 0; i < picture.width * picture.height; ++i) {
    int r = 0, g = 0, b = 0, a = 0;
    in >> r >> g >> b >> a;
    picture.colors.push_back(PixelColor{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                        static_cast<std::uint8_t>(b)});
    picture.alphas.push_back(static_cast<std::uint8_t>(a));
  }
  picture.complete = static_cast<bool>(in);
  return picture;
}

// The 24-bit BMP picture of `rows` (from the top): a fixture's pixels as a BMP file.
inline std::string Bmp24Of(const std::vector<std::vector<PixelColor>>& rows) {
  std::vector<std::vector<bmp_test::Rgb>> bmpRows;
  for (const auto& row : rows) {
    bmpRows.emplace_back();
    for (const PixelColor& p : row) bmpRows.back().push_back({p.red, p.green, p.blue});
  }
  return bmp_test::Bmp24(bmpRows);
}

// The pixels of interlaced.gif (see make.sh): 3 x 10, four rows repeated from the top.
inline std::vector<std::vector<PixelColor>> InterlacedGifRows() {
  const PixelColor a{255, 0, 0}, b{0, 255, 0}, c{0, 0, 255}, d{200, 100, 50};
  const std::vector<std::vector<PixelColor>> cycle = {{a, a, b}, {b, b, c}, {c, c, d}, {d, d, a}};
  std::vector<std::vector<PixelColor>> rows;
  for (std::size_t y = 0; y < 10; ++y) rows.push_back(cycle[y % 4]);
  return rows;
}

}  // namespace mozaikator::format_test
