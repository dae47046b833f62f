/*
 * Decodes run-length pixel data one row at a time, without unpacking the whole picture. The
 * constructor walks the codes once and notes, for each stored row it reaches, where the row's
 * first code lies and at which column it starts. DecodeRow later resumes from that note and stops
 * at the last pixel asked for. Both share one code reader and one column clamp, and they must
 * agree on which codes leave a row. Decoding changes no member, so rows can be read in any order.
 */
#include "bitmap/bmp_run_length.h"

#include <algorithm>

namespace mozaikator::bmp {

namespace {

constexpr std::uint64_t kCodeSize = 2;  // a code, a delta's operands, a literal's alignment
constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEscapeEndOfLine = 0;
constexpr std::uint8_t kEscapeEndOfPicture = 1;
constexpr std::uint8_t kEscapeDelta = 2;
// The start column of a row that no code reaches: the row is all black.
constexpr std::uint32_t kRowNotReached = UINT32_MAX;

// kEndOfData stands for no code in the data: the reader returns it when fewer bytes remain than a
// code needs.
enum class CodeKind { kRun, kLiteral, kEndOfLine, kEndOfPicture, kDelta, kEndOfData };

struct RunLengthCode {
  CodeKind kind = CodeKind::kEndOfData;
  std::uint32_t count = 0;  // pixels of a run or a literal (a literal only as far as the data goes)
  std::uint64_t source = 0;  // a run's index byte, or where a literal's indexes start
  std::uint32_t dx = 0;
  std::uint32_t dy = 0;
};

// Walks the codes of BI_RLE8 or BI_RLE4 data; never reads past its end.
class CodeReader {
 public:
  CodeReader(const std::uint8_t* data, std::uint64_t size, bool fourBit, std::uint64_t position)
      : data_(data), size_(size), fourBit_(fourBit), position_(position) {}

  std::uint64_t Position() const { return position_; }

  RunLengthCode Next() {
    RunLengthCode code;
    // position_ never exceeds size_, so this unsigned subtraction cannot wrap. Every other path
    // consumes at least two bytes, which is why loops over Next come to an end.
    if (size_ - position_ < kCodeSize) {
      position_ = size_;
      return code;
    }
    const std::uint8_t first = data_[position_];
    const std::uint8_t second = data_[position_ + 1];
    position_ += kCodeSize;
    if (first != kEscape) {
      code.kind = CodeKind::kRun;
      code.count = first;
      code.source = second;
      return code;
    }
    switch (second) {
      case kEscapeEndOfLine:
        code.kind = CodeKind::kEndOfLine;
        return code;
      case kEscapeEndOfPicture:
        code.kind = CodeKind::kEndOfPicture;
        return code;
      case kEscapeDelta:
        // A delta without both operands returns the default kind, kEndOfData, and so ends the
        // picture.
        if (size_ - position_ < kCodeSize) {
          position_ = size_;
          return code;
        }
        code.kind = CodeKind::kDelta;
        code.dx = data_[position_];
        code.dy = data_[position_ + 1];
        position_ += kCodeSize;
        return code;
      default: {
        // Two 4-bit pixels share a byte and an odd count rounds up: 5 pixels take 3 bytes, against
        // 5 bytes in 8-bit data.
        const std::uint64_t bytes = fourBit_ ? (second + 1u) / 2 : second;
        const std::uint64_t available = std::min(bytes, size_ - position_);
        code.kind = CodeKind::kLiteral;
        // Counts the pixels whose bytes are present: a 4-bit literal of 5 with 2 bytes left yields
        // 4, so IndexAt stays within the data.
        code.count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(second, fourBit_ ? available * 2 : available));
        code.source = position_;
        // Literals are padded to an even length, so 3 bytes advance the position by 4. The clamp
        // covers data that ends before the padding does.
        position_ = std::min(size_, position_ + (bytes + kCodeSize - 1) / kCodeSize * kCodeSize);
        return code;
      }
    }
  }

  // The colour index of pixel `i` of a run or literal (0 <= i < its count).
  std::uint8_t IndexAt(const RunLengthCode& code, std::uint32_t i) const {
    if (!fourBit_) {
      return code.kind == CodeKind::kRun ? static_cast<std::uint8_t>(code.source)
                                         : data_[code.source + i];
    }
    const std::uint8_t pair = code.kind == CodeKind::kRun ? static_cast<std::uint8_t>(code.source)
                                                          : data_[code.source + i / 2];
    // The high nibble comes first. A 4-bit run of 5 with index byte 0x12 gives 1, 2, 1, 2, 1.
    return i % 2 == 0 ? static_cast<std::uint8_t>(pair >> kNibbleBits)
                      : static_cast<std::uint8_t>(pair & kLowNibble);
  }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  bool fourBit_;
  std::uint64_t position_;
};

// Moves right but stops at the width, adding in 64 bits so the sum cannot wrap: column 90 plus 20
// at width 100 gives 100. Pixels beyond the edge are dropped this way.
std::uint32_t Advance(std::uint32_t column, std::uint32_t count, std::uint32_t width) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{column} + count, width));
}

}  // namespace

// Every row starts out as not reached, and only rows the codes arrive at get a real start. A delta
// from row 3 with dy 2 records row 5 and leaves row 4 black.
RunLengthRows::RunLengthRows(const std::uint8_t* data, std::uint64_t size, bool fourBit,
                             std::uint32_t rows, std::uint32_t columns)
    : data_(data),
      size_(size),
      fourBit_(fourBit),
      columns_(columns),
      starts_(rows, RowStart{0, kRowNotReached}) {
  if (rows == 0) return;
  starts_[0] = RowStart{0, 0};
  CodeReader reader(data_, size_, fourBit_, 0);
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  for (;;) {
    const RunLengthCode code = reader.Next();
    switch (code.kind) {
      case CodeKind::kRun:
      case CodeKind::kLiteral:
        column = Advance(column, code.count, columns);
        continue;
      case CodeKind::kDelta:
        column = Advance(column, code.dx, columns);
        // A delta within the row needs no new entry, as DecodeRow meets it again while decoding
        // that row.
        if (code.dy == 0) continue;
        row += code.dy;
        break;
      case CodeKind::kEndOfLine:
        column = 0;
        row += 1;
        break;
      case CodeKind::kEndOfPicture:
      case CodeKind::kEndOfData:
        return;
    }
    // Must come before the store below, since a delta can jump up to 255 rows and land past the
    // end of starts_.
    if (row >= rows) return;
    // The reader already stands behind the code that changed the row, so this is the new row's
    // first code. The column is kept because a delta can enter a row in its middle.
    starts_[row] = RowStart{static_cast<std::uint32_t>(reader.Position()), column};
  }
}

void RunLengthRows::DecodeRow(std::uint32_t row, std::uint32_t first, const ColorTable& colors,
                              std::span<PixelColor> out) const {
  // Black goes in first, so pixels skipped by deltas or left after an early end need no further
  // handling.
  std::fill(out.begin(), out.end(), PixelColor{});
  const RowStart start = starts_[row];
  if (start.column == kRowNotReached) return;
  // Codes only move to the right within a row: past `end` nothing more lands in `out`.
  const std::uint32_t end = first + static_cast<std::uint32_t>(out.size());
  CodeReader reader(data_, size_, fourBit_, start.position);
  std::uint32_t column = start.column;
  while (column < end) {
    const RunLengthCode code = reader.Next();
    switch (code.kind) {
      case CodeKind::kRun:
      case CodeKind::kLiteral: {
        const std::uint32_t stop = Advance(column, code.count, columns_);
        // Pixels `from` to `to` of the row land in `out`; before `from` they lie left of it.
        const std::uint32_t from = std::max(column, first);
        // A run of 10 from column 4, read with first 8 and 4 pixels out, has stop 14, from 8 and
        // to 12, and fills out[0] to out[3].
        const std::uint32_t to = std::min(stop, end);
        PixelColor* const into = out.data() + (from - first);
        if (code.kind == CodeKind::kRun && !fourBit_) {
          // A run wholly left of `first` has `to` at or below `from`, and the unsigned difference
          // would then wrap to a huge count.
          if (to > from)
            std::fill_n(into, to - from, colors[static_cast<std::uint8_t>(code.source)]);
        } else {
          // The index counts from the start of the code, not from `first`, so a 4-bit pixel keeps
          // its proper nibble when the read begins inside a run.
          for (std::uint32_t i = from; i < to; ++i)
            into[i - from] = colors[reader.IndexAt(code, i - column)];
        }
        column = stop;
        continue;
      }
      case CodeKind::kDelta:
        // A delta that changes the row ends this one; the constructor has noted where the later
        // row starts.
        if (code.dy != 0) return;
        column = Advance(column, code.dx, columns_);
        continue;
      case CodeKind::kEndOfLine:
      case CodeKind::kEndOfPicture:
      case CodeKind::kEndOfData:
        return;
    }
  }
}

}  // namespace mozaikator::bmp
