// The row writer: the lines of a row of pixels made from a formatter's plan (pixel_line.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pixel_color.h"
#include "template/pixel_line.h"

namespace mozaikator {

// The row writer of a fast formatter: makes the lines of a row from its plan.  It keeps the
// current row's texts and column, so each thread that writes rows has one; the formatter
// outlives it.
class PixelRowWriter {
 public:
  explicit PixelRowWriter(const PixelLineFormatter& formatter);
  PixelRowWriter(const PixelRowWriter&) = delete;
  PixelRowWriter& operator=(const PixelRowWriter&) = delete;

  // The most bytes one line takes, its line end included.
  std::size_t LongestLine() const { return plan_.longestLine; }
  // Starts the lines of row value `row` (0 <= row) at column `column` (0 <= column).
  void BeginRow(std::int32_t row, std::int32_t column = 0);
  // Writes at `out` the lines of `count` pixels from the current column on, each followed by
  // the line end, and moves the column past them (the column stays below 2^31).  Pixel i has
  // the channels rgb[3 i] (red), rgb[3 i + 1] (green), rgb[3 i + 2] (blue); a pixel of the
  // colour `transparent` gives no line.  `out` has room for count * LongestLine() + kCopyBlock
  // bytes.  Returns the end of the last line written.
  char* WriteLines(char* out, const std::uint8_t* rgb, std::size_t count,
                   const std::optional<PixelColor>& transparent);
  // Moves the column past `count` pixels that give no line.
  void SkipColumns(std::size_t count) { SetColumn(column_ + static_cast<std::uint32_t>(count)); }

 private:
  using Step = PixelLinePlan::Step;
  using Source = PixelLinePlan::Source;
  // A slot piece as this writer reads it: a channel's first slot or its own fixed slot, or the
  // step that writes the column.
  struct Piece {
    const char* slots;
    const Step* step;
    Source source;
  };

  void SetColumn(std::uint32_t column);
  void CountColumn();
  template <std::size_t kSlotSize>
  char* WriteSlotLines(char* out, const std::uint8_t* rgb, std::size_t count,
                       const PixelColor* skip);
  char* WriteStepLines(char* out, const std::uint8_t* rgb, std::size_t count,
                       const PixelColor* skip);

  const PixelLinePlan& plan_;
  // Each row step's text joined with its literal, at the step's rowTextBegin, and its length
  // (by step index).
  std::string rowTexts_;
  std::vector<std::size_t> rowTextLengths_;
  // The slots of text fixed along the row, rewritten by BeginRow, and the slot pieces.
  std::string fixedSlots_;
  std::vector<Piece> pieces_;
  std::uint32_t column_ = 0;
  // The column's decimal digits counted up, one character a byte, the last digit in the lowest
  // byte, with zeros in front (up to kWordDigits digits; wider columns are written by the
  // step writer).
  std::uint64_t columnWord_ = 0;
  std::size_t columnDigitCount_ = 1;
};

}  // namespace mozaikator
