// A Windows BMP picture loaded into memory: its width, height and the colour of any pixel.
#pragma once

#include <cstdint>
#include <string>

namespace mozaikator {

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
  // EFOpenError, EReadError, EInvalidGraphic, ...) the picture stays as it was.
  void Load(const std::string& path);

  std::int32_t Width() const;
  std::int32_t Height() const;  // never negative

  // Column x from the left, row y from the top as displayed; 0 <= x < Width, 0 <= y < Height.
  PixelColor PixelAt(std::int32_t x, std::int32_t y) const;

 private:
  struct Data;
  Data* data_;
};

}  // namespace mozaikator
