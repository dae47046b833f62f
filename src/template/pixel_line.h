// The line template run for the program's own argument list: 0 the column, 1 the row (both
// integers), 2, 3, 4 the red, green and blue channels k as the extended fraction k / 255.
//
// Without "*" in the template, which argument each directive takes is fixed, and every
// floating-point directive sees one of only 256 values; their texts are made once, so a line
// costs a few copies and two integer conversions.  Templates with "*", or that fail, or whose
// texts are unusually long, run through LineTemplate::AppendTo instead; the text (and any
// failure) is the same either way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "template/format.h"
#include "template/locale_settings.h"

namespace mozaikator {

class PixelLineFormatter {
 public:
  // `settings` is copied: later changes to it do not reach this formatter.
  PixelLineFormatter(const LineTemplate& line, const LocaleNumberSettings& settings);

  // Appends the line for one pixel to `out`: exactly what `line.AppendTo(out, {column, row,
  // red / 255, green / 255, blue / 255}, settings)` appends, failures included.
  void AppendTo(std::string& out, std::int32_t column, std::int32_t row, std::uint8_t red,
                std::uint8_t green, std::uint8_t blue) const;

  // Whether lines are made from the precomputed texts (false: through LineTemplate::AppendTo).
  bool IsFast() const { return fast_; }

  // The fraction k / 255 (k = 0..255) as the program's channel argument.
  static Extended ChannelFraction(std::uint8_t k);

 private:
  struct Step {
    enum class Kind : std::uint8_t { Column, Row, Channel };
    Kind kind = Kind::Column;
    // Column, Row: the integer letter with its width and fill; plain is a d with neither.
    char type = 'd';
    bool plain = true;
    bool leftJustify = false;
    std::uint32_t width = 0;
    std::int64_t precision = 0;
    // Channel: which channel (0 red, 1 green, 2 blue) and where its 256 texts begin.
    std::uint8_t channel = 0;
    std::size_t textsBegin = 0;
    // The literal text that follows, in literals_.
    std::size_t literalBegin = 0;
    std::size_t literalLength = 0;
  };
  struct ChannelText {
    std::uint32_t offset;  // in texts_
    std::uint32_t length;
  };

  bool Compile();
  void AppendFallback(std::string& out, std::int32_t column, std::int32_t row, std::uint8_t red,
                      std::uint8_t green, std::uint8_t blue) const;

  LineTemplate line_;
  LocaleNumberSettings settings_;
  bool fast_ = false;
  std::string literals_;
  std::size_t leadingLiteralLength_ = 0;  // literals_ begins with the text before any directive
  std::vector<Step> steps_;
  std::vector<ChannelText> channelTexts_;  // 256 per channel step
  std::string texts_;                      // the channel texts one after the other
};

}  // namespace mozaikator
