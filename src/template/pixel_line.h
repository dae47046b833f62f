// The line template run for the program's own argument list: 0 the column, 1 the row (both
// integers), 2, 3, 4 the red, green and blue channels k as the extended fraction k / 255.
//
// Without "*" in the template, which argument each directive takes is fixed, and every
// floating-point directive sees one of only 256 values; their texts are made once, each
// joined with the literal text that follows it, so a line costs a few fixed-size copies.
// Templates with "*", or that fail, or whose texts are unusually long, run through
// LineTemplate::AppendTo instead; the text (and any failure) is the same either way.
//
// The row writer (PixelRowWriter) makes the lines of a row.  Along a row the row's text
// does not change and the column only counts up: the row's text is made once per row, and a
// plain column's digits are counted up in a machine word.  When every piece of a line is
// short, each piece lies in a slot of its own (the text, then its length in the slot's last
// byte): the channel texts, and for each row the text between two pixel-dependent pieces
// (literals and the row's text joined).  A line is then one fixed-size copy per slot, chosen
// by the channel value, and one store of the column's digits (a column with width, fill or
// another letter than d is written for each pixel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "template/format.h"
#include "template/locale_settings.h"

namespace mozaikator {

// The precomputed texts of a template for the program's arguments.  Once made it does not
// change, so any number of threads may share one; each thread that writes rows has a
// PixelRowWriter of its own.
class PixelLineFormatter {
 public:
  // Short pieces are copied with one fixed-size copy: the row writer may write this many bytes
  // past the end of its last line.
  static constexpr std::size_t kCopyBlock = 32;
  // Lines that may be longer than this (long literal text, wide fields, long currency
  // strings) take the general path.
  static constexpr std::size_t kLongestFastLine = 4096;

  // `settings` is copied: later changes to it do not reach this formatter.  `lineEnd` (at
  // most kCopyBlock bytes) follows every line the row writer writes; AppendTo leaves it out.
  PixelLineFormatter(const LineTemplate& line, const LocaleNumberSettings& settings,
                     std::string_view lineEnd = {});

  // Appends the line for one pixel to `out`: exactly what `line.AppendTo(out, {column, row,
  // red / 255, green / 255, blue / 255}, settings)` appends, failures included.
  void AppendTo(std::string& out, std::int32_t column, std::int32_t row, std::uint8_t red,
                std::uint8_t green, std::uint8_t blue) const;

  // Whether lines are made from the precomputed texts (false: through LineTemplate::AppendTo).
  // Only a fast formatter has row writers.
  bool IsFast() const { return fast_; }

  // The most bytes one line takes, its line end included (fast formatters only).
  std::size_t LongestLine() const { return longestLine_; }

  // Whether a line's length depends on its column and row alone, never on its colours: a fast
  // formatter whose every channel directive gives texts of one length.  Then the bytes of a
  // row's lines are known before its colours are, as ColumnBytes + width * RowTextBytes.
  bool LineLengthIgnoresColours() const { return lineLengthIgnoresColours_; }
  // The bytes of the lines of columns 0 .. width - 1 (line ends included), the texts of the row
  // directives left out.
  std::uint64_t ColumnBytes(std::int32_t width) const;
  // The bytes that the row directives give on a line of row `row` (0 <= row).
  std::size_t RowTextBytes(std::int32_t row) const;

  // The fraction k / 255 (k = 0..255) as the program's channel argument.
  static Extended ChannelFraction(std::uint8_t k);

 private:
  // The row writer is this formatter's per-thread half: it reads the texts made here.
  friend class PixelRowWriter;

  struct Step {
    // Column and Row: an integer letter with its width and fill, then the literal that
    // follows.  Channel: a channel's 256 texts, each joined with the literal that follows.
    enum class Kind : std::uint8_t { Column, Row, Channel };
    Kind kind = Kind::Column;
    char type = 'd';
    bool leftJustify = false;
    std::uint32_t width = 0;
    std::int64_t precision = 0;
    // Channel: which channel (0 red, 1 green, 2 blue) and where its 256 texts begin.
    std::uint8_t channel = 0;
    std::size_t textsBegin = 0;
    // Column and Row: the literal that follows, in literals_.
    std::size_t literalBegin = 0;
    std::size_t literalLength = 0;
    // Row: where a row writer keeps the row's text joined with its literal.
    std::size_t rowTextBegin = 0;
  };
  struct Piece {
    std::uint32_t offset;  // in texts_
    std::uint32_t length;
  };
  // A piece of the slot writer: slot `first + channel value` of channelSlots_ for a channel,
  // the row writer's fixed slot `first` for text that is fixed along a row, the column's
  // counted digits, or the column written by step `first`.
  enum Source : std::uint8_t { kRed, kGreen, kBlue, kFixed, kColumnDigits, kColumnText };
  struct SlotPiece {
    std::size_t first;
    Source source;
  };
  // A slot of text fixed along a row: these parts joined.  A part is a literal (in literals_)
  // or the text of row step `rowStep` (an index in steps_) without its literal.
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

  bool Compile(std::string_view lineEnd);
  bool CompileSlots();
  void AddChannelSlot(std::string_view text);
  static char* WriteInteger(char* p, const Step& step, std::int32_t value);
  // The bytes WriteInteger writes for `value`.
  static std::size_t IntegerLength(const Step& step, std::int32_t value);
  void AppendFallback(std::string& out, std::int32_t column, std::int32_t row, std::uint8_t red,
                      std::uint8_t green, std::uint8_t blue) const;

  LineTemplate line_;
  LocaleNumberSettings settings_;
  bool fast_ = false;
  bool lineLengthIgnoresColours_ = false;
  // The line end ends the last piece of every line: the last step's literal (or channel
  // texts), or the leading literal when there is no step.
  std::size_t lineEndLength_ = 0;
  std::size_t longestLine_ = 0;
  std::string literals_;
  std::size_t leadingLiteralLength_ = 0;  // literals_ begins with the text before any directive
  std::vector<Step> steps_;
  std::vector<Piece> channelTexts_;  // 256 per channel step
  std::string texts_;                // the channel texts one after the other
  std::size_t rowTextsSize_ = 0;     // room a row writer keeps for the row steps' texts

  // The slot writer, when every piece fits a slot (slotSize_ 16 or 32; 0: not used).  A slot
  // holds its text, then the text's length in its last byte.
  std::size_t slotSize_ = 0;
  std::string channelSlots_;
  std::vector<SlotPiece> slotPieces_;
  std::vector<FixedPart> fixedParts_;
  std::vector<FixedSlot> fixedSlots_;
};

// The row writer of a fast formatter: makes the lines of a row.  It keeps the current row's
// texts and column, so each thread that writes rows has one; the formatter outlives it.
class PixelRowWriter {
 public:
  explicit PixelRowWriter(const PixelLineFormatter& formatter);
  PixelRowWriter(const PixelRowWriter&) = delete;
  PixelRowWriter& operator=(const PixelRowWriter&) = delete;

  // The most bytes one line takes, its line end included.
  std::size_t LongestLine() const { return formatter_.LongestLine(); }
  // Starts the lines of row value `row` (0 <= row) at column `column` (0 <= column).
  void BeginRow(std::int32_t row, std::int32_t column = 0);
  // Writes at `out` the lines of `count` pixels from the current column on, each followed by
  // the line end, and moves the column past them (the column stays below 2^31).  Pixel i has
  // the channels rgb[3 i] (red), rgb[3 i + 1] (green), rgb[3 i + 2] (blue); a pixel whose
  // three channels equal skip[0..2] gives no line (skip may be null).  `out` has room for
  // count * LongestLine() + kCopyBlock bytes.  Returns the end of the last line written.
  char* WriteLines(char* out, const std::uint8_t* rgb, std::size_t count, const std::uint8_t* skip);

 private:
  using Step = PixelLineFormatter::Step;
  using Source = PixelLineFormatter::Source;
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
                       const std::uint8_t* skip);
  char* WriteStepLines(char* out, const std::uint8_t* rgb, std::size_t count,
                       const std::uint8_t* skip);

  const PixelLineFormatter& formatter_;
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
