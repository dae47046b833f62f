// The line template run for the program's own argument list: 0 the column, 1 the row (both
// integers), 2, 3, 4 the red, green and blue channels k as the extended fraction k / 255.
//
// Without "*" in the template, which argument each directive takes is fixed, and every
// floating-point directive sees one of only 256 values; their texts are made once, each
// joined with the literal text that follows it, so a line costs a few fixed-size copies.
// These texts, the steps that join them and the slots below make one immutable plan
// (PixelLinePlan), which the formatter compiles and the row writers read.  Templates with "*",
// or that fail, or whose texts are unusually long, have no plan: their lines run through
// LineTemplate::AppendTo (PixelLineFormatter::AppendTo), and the text (and any failure) is the
// same either way.
//
// The row writer (PixelRowWriter, pixel_row_writer.h) makes the lines of a row from the plan. Along
// a row the row's text does not change and the column only counts up: the row's text is made once
// per row, and a plain column's digits are counted up in a machine word.  When every piece of a
// line is short, each piece lies in a slot of its own (the text, then its length in the slot's last
// byte): the channel texts, and for each row the text between two pixel-dependent pieces
// (literals and the row's text joined).  A line is then one fixed-size copy per slot, chosen
// by the channel value, and one store of the column's digits (a column with width, fill or
// another letter than d is written for each pixel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "template/format.h"
#include "template/locale_settings.h"

namespace mozaikator {

// The compiled template: what a line is made of, for the program's arguments.  Made once by
// PixelLineFormatter and never changed after, so any number of row writers may read one.
struct PixelLinePlan {
  struct Step {
    // Column and Row: an integer letter with its width and fill, then the literal that
    // follows.  Channel: a channel's 256 texts, each joined with the literal that follows.
    enum class Kind : std::uint8_t { kColumn, kRow, kChannel };
    Kind kind = Kind::kColumn;
    char type = 'd';
    bool leftJustify = false;
    std::uint32_t width = 0;
    std::int64_t precision = 0;
    // Channel: which channel (0 red, 1 green, 2 blue) and where its 256 texts begin.
    std::uint8_t channel = 0;
    std::size_t textsBegin = 0;
    // Column and Row: the literal that follows, in literals.
    std::size_t literalBegin = 0;
    std::size_t literalLength = 0;
    // Row: where a row writer keeps the row's text joined with its literal.
    std::size_t rowTextBegin = 0;
  };
  struct Piece {
    std::uint32_t offset;  // in texts
    std::uint32_t length;
  };
  // A piece of the slot writer: slot `first + channel value` of channelSlots for a channel,
  // the row writer's fixed slot `first` for text that is fixed along a row, the column's
  // counted digits, or the column written by step `first`.
  enum Source : std::uint8_t { kRed, kGreen, kBlue, kFixed, kColumnDigits, kColumnText };
  struct SlotPiece {
    std::size_t first;
    Source source;
  };
  // A slot of text fixed along a row: these parts joined.  A part is a literal (in literals)
  // or the text of row step `rowStep` (an index in steps) without its literal.
  static constexpr std::size_t kNotRow = ~std::size_t{0};
  struct FixedPart {
    std::size_t literalBegin = 0;
    std::size_t literalLength = 0;
    std::size_t rowStep = kNotRow;
  };
  struct FixedSlot {
    std::size_t firstPart;
    std::size_t partCount;
  };

  // Writes the text of integer step `step` for `value` at `p`; returns its end.
  static char* WriteInteger(char* p, const Step& step, std::int32_t value);
  // The bytes WriteInteger writes for `value`.
  static std::size_t IntegerLength(const Step& step, std::int32_t value);

  bool lineLengthIgnoresColors = false;
  // The line end ends the last piece of every line: the last step's literal (or channel
  // texts), or the leading literal when there is no step.
  std::size_t lineEndLength = 0;
  std::size_t longestLine = 0;
  std::string literals;
  std::size_t leadingLiteralLength = 0;  // literals begins with the text before any directive
  std::vector<Step> steps;
  std::vector<Piece> channelTexts;  // 256 per channel step
  std::string texts;                // the channel texts one after the other
  std::size_t rowTextsSize = 0;     // room a row writer keeps for the row steps' texts

  // The slot writer, when every piece fits a slot (slotSize kSmallSlot or kLargeSlot; 0: not
  // used).  A slot holds its text, then the text's length in its last byte.
  static constexpr std::size_t kSmallSlot = 16;
  static constexpr std::size_t kLargeSlot = 32;
  std::size_t slotSize = 0;
  std::string channelSlots;
  std::vector<SlotPiece> slotPieces;
  std::vector<FixedPart> fixedParts;
  std::vector<FixedSlot> fixedSlots;
};

// A template run for the program's arguments: its plan where it has one, the general path
// otherwise.  Once made it does not change, so any number of threads may share one; each
// thread that writes rows has a PixelRowWriter of its own.
class PixelLineFormatter {
 public:
  // Short pieces are copied with one fixed-size copy: the row writer may write this many bytes
  // past the end of its last line.
  static constexpr std::size_t kCopyBlock = 32;
  // Lines that may be longer than this (long literal text, wide fields, long currency
  // strings) take the general path.
  static constexpr std::size_t kLongestFastLine = 4096;

  // `settings` is copied: later changes to it do not reach this formatter.  `lineEnd` (at
  // most kCopyBlock bytes) follows every line the row writer writes.
  PixelLineFormatter(const LineTemplate& line, const LocaleNumberSettings& settings,
                     std::string_view lineEnd = {});

  // Appends the line for one pixel to `out` through the general path: exactly what
  // `line.AppendTo(out, {column, row, red / 255, green / 255, blue / 255}, settings)` appends,
  // failures included.  The scan's way for a formatter without a plan; with one, its row
  // writers write the same text.
  void AppendTo(std::string& out, std::int32_t column, std::int32_t row, std::uint8_t red,
                std::uint8_t green, std::uint8_t blue) const;

  // Whether the template has a plan, so that lines are made by row writers (false: through
  // AppendTo alone).
  bool IsFast() const { return plan_.has_value(); }
  // The plan (fast formatters only).
  const PixelLinePlan& Plan() const { return *plan_; }

  // The most bytes one line takes, its line end included (fast formatters only).
  std::size_t LongestLine() const { return plan_->longestLine; }

  // Whether a line's length depends on its column and row alone, never on its colors: a fast
  // formatter whose every channel directive gives texts of one length.  Then the bytes of a
  // row's lines are known before its colors are, as ColumnBytes + width * RowTextBytes.
  bool LineLengthIgnoresColors() const { return plan_ && plan_->lineLengthIgnoresColors; }
  // The bytes of the lines of columns 0 .. width - 1 (line ends included), the texts of the row
  // directives left out (fast formatters only).
  std::uint64_t ColumnBytes(std::int32_t width) const;
  // The bytes that the row directives give on a line of row `row` (0 <= row; fast formatters
  // only).
  std::size_t RowTextBytes(std::int32_t row) const;

  // The fraction k / 255 (k = 0..255) as the program's channel argument.
  static Extended ChannelFraction(std::uint8_t k);

 private:
  LineTemplate line_;
  LocaleNumberSettings settings_;
  std::optional<PixelLinePlan> plan_;
};

}  // namespace mozaikator
