// BI_RLE8 and BI_RLE4 pixel data: an index of where each stored row starts in the compressed
// data, built and checked once at load, and the decoding of any part of a row from it.
//
// Runs never wrap to the next row; pixels past the right edge are dropped; a delta, end of
// line or any code that moves above the top row ends the picture; codes cut short by the end
// of the data end it too.  Pixels no code reaches are black.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bitmap/bmp_pixels.h"

namespace mozaikator::bmp {

class RunLengthRows {
 public:
  RunLengthRows() = default;
  // Walks the whole of `data` once (8 bytes of index per row); `data` must outlive this.
  RunLengthRows(const std::uint8_t* data, std::uint64_t size, bool fourBit, std::uint32_t rows,
                std::uint32_t columns);

  // The colours of out.size() pixels of stored row `row` from column `first` on.  Decodes
  // the row from its start up to the last of them.
  void DecodeRow(std::uint32_t row, std::uint32_t first, const ColorTable& colors,
                 std::span<PixelColor> out) const;

 private:
  // Where decoding of one stored row begins: the position of its first code and the column
  // the code writes to.
  struct RowStart {
    std::uint32_t position = 0;
    std::uint32_t column = 0;
  };

  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  bool fourBit_ = false;
  std::uint32_t columns_ = 0;
  std::vector<RowStart> starts_;  // one per stored row
};

}  // namespace mozaikator::bmp
