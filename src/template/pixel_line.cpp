#include "template/pixel_line.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "template/directive_text.h"

namespace mozaikator {

namespace {

// The fast path builds a line in a buffer on the stack.
constexpr std::size_t kFastLineLimit = PixelLineFormatter::kLongestFastLine;
constexpr std::uint32_t kMaxFastWidth = 256;
constexpr std::size_t kCopyBlock = PixelLineFormatter::kCopyBlock;

constexpr std::size_t kArgumentCount = 5;
constexpr std::int32_t kFirstChannelArgument = 2;
constexpr int kChannelValues = 256;
// The slot writer's slot sizes; a row value has at most ten digits, and the column is counted
// in a machine word of eight digits.
constexpr std::size_t kSmallSlot = 16;
constexpr std::size_t kLargeSlot = 32;
constexpr std::size_t kMaxPlainDigits = 10;
constexpr std::size_t kWordDigits = 8;
constexpr std::uint64_t kWordLimit = 100000000;

// Copies a piece of text; the source and the destination have kCopyBlock bytes of room
// behind every piece, so a short piece is one fixed-size copy.
inline char* CopyPiece(char* p, const char* source, std::size_t length) {
  if (length <= kCopyBlock) {
    std::memcpy(p, source, kCopyBlock);
  } else {
    std::memcpy(p, source, length);
  }
  return p + length;
}

inline std::size_t DecimalDigitCount(std::uint32_t value) {
  std::size_t count = 1;
  while (value >= 10000) {
    value /= 10000;
    count += 4;
  }
  if (value >= 1000) return count + 3;
  if (value >= 100) return count + 2;
  if (value >= 10) return count + 1;
  return count;
}

inline char* WriteSignedDecimal(char* p, std::int32_t value) {
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  const std::size_t count = DecimalDigitCount(magnitude);
  WriteDecimalBackward(p + count, magnitude);
  return p + count;
}

inline std::uint64_t ByteSwap(std::uint64_t value) {
#if defined(__GNUC__)
  return __builtin_bswap64(value);
#else
  std::uint64_t swapped = 0;
  for (int i = 0; i < 8; ++i, value >>= 8) swapped = swapped << 8 | (value & 0xFF);
  return swapped;
#endif
}

// A d without width whose precision asks for no filling writes the bare number.
bool IsPlainDecimal(char type, std::uint32_t width, std::int64_t precision) {
  return type == 'd' && width == 0 && (precision < 0 || precision > 16 || precision <= 1);
}

}  // namespace

Extended PixelLineFormatter::ChannelFraction(std::uint8_t k) {
  return static_cast<Extended>(k) / static_cast<Extended>(255);
}

PixelLineFormatter::PixelLineFormatter(const LineTemplate& line,
                                       const LocaleNumberSettings& settings,
                                       std::string_view lineEnd)
    : line_(line), settings_(settings) {
  fast_ = Compile(lineEnd);
  if (!fast_) {
    literals_.clear();
    steps_.clear();
    channelTexts_.clear();
    texts_.clear();
    rowTexts_.clear();
  }
}

bool PixelLineFormatter::Compile(std::string_view lineEnd) {
  using Operation = LineTemplate::Operation;
  using Field = LineTemplate::Field;
  if (line_.HasStar() || lineEnd.size() > kCopyBlock) return false;

  // First the steps with their literals and the channel directives' own texts; then the
  // channel texts joined with their literals.
  std::string directiveTexts;
  std::vector<Piece> directivePieces;
  std::size_t maxLength = lineEnd.size();
  std::int32_t running = 0;
  for (const Operation& operation : line_.operations_) {
    if (operation.kind == Operation::Kind::Literal) {
      literals_.append(line_.literals_, operation.begin, operation.length);
      if (steps_.empty()) {
        leadingLiteralLength_ += operation.length;
      } else {
        steps_.back().literalLength += operation.length;
      }
      maxLength += operation.length;
      if (maxLength > kFastLineLimit) return false;
      continue;
    }

    // Without "*" the binding is the template's alone; a directive that fails stays with the
    // general path, which raises its failure.
    const std::int32_t index = operation.index.kind == Field::Kind::Number
                                   ? static_cast<std::int32_t>(operation.index.number)
                                   : running;
    if (index < 0 || static_cast<std::size_t>(index) >= kArgumentCount) return false;
    running = index + 1;
    if (operation.width.number > kMaxFastWidth) return false;

    Step step;
    step.literalBegin = literals_.size();
    step.type = operation.type;
    step.leftJustify = operation.leftJustify;
    step.width = operation.width.number;
    step.precision = operation.precision.kind == Field::Kind::Number
                         ? static_cast<std::int64_t>(operation.precision.number)
                         : kNoPrecision;
    if (index < kFirstChannelArgument) {
      if (!IsIntegerLetter(operation.type)) return false;
      step.kind = index == 0 ? Step::Kind::Column : Step::Kind::Row;
      maxLength += std::max<std::size_t>(step.width, kMaxIntegerText);
    } else {
      if (!IsFloatingLetter(operation.type)) return false;
      step.kind = Step::Kind::Channel;
      step.channel = static_cast<std::uint8_t>(index - kFirstChannelArgument);
      step.textsBegin = directivePieces.size();
      std::size_t longest = 0;
      std::string text;
      for (int k = 0; k < kChannelValues; ++k) {
        text.clear();
        AppendFloatingDirective(text, 0, step.type, ChannelFraction(static_cast<std::uint8_t>(k)),
                                step.precision, step.width, step.leftJustify, settings_);
        if (text.size() > kFastLineLimit) return false;
        longest = std::max(longest, text.size());
        directivePieces.push_back({static_cast<std::uint32_t>(directiveTexts.size()),
                                   static_cast<std::uint32_t>(text.size())});
        directiveTexts.append(text);
      }
      maxLength += longest;
    }
    if (maxLength > kFastLineLimit) return false;
    steps_.push_back(step);
  }

  // The line end closes the last piece of every line.
  literals_.append(lineEnd);
  (steps_.empty() ? leadingLiteralLength_ : steps_.back().literalLength) += lineEnd.size();
  lineEndLength_ = lineEnd.size();
  longestLine_ = maxLength;

  for (Step& step : steps_) {
    const std::string_view literal(literals_.data() + step.literalBegin, step.literalLength);
    if (step.kind == Step::Kind::Channel) {
      const std::size_t first = step.textsBegin;
      step.textsBegin = channelTexts_.size();
      for (int k = 0; k < kChannelValues; ++k) {
        const Piece directive = directivePieces[first + static_cast<std::size_t>(k)];
        channelTexts_.push_back({static_cast<std::uint32_t>(texts_.size()),
                                 static_cast<std::uint32_t>(directive.length + literal.size())});
        texts_.append(directiveTexts, directive.offset, directive.length);
        texts_.append(literal);
      }
    } else if (step.kind == Step::Kind::Row) {
      step.rowTextBegin = rowTexts_.size();
      rowTexts_.append(std::max<std::size_t>(step.width, kMaxIntegerText) + literal.size(), '\0');
    }
  }
  // Room for the fixed-size copies past the last piece.
  literals_.append(kCopyBlock, '\0');
  texts_.append(kCopyBlock, '\0');
  rowTexts_.append(kCopyBlock, '\0');
  if (!CompileSlots()) {
    slotSize_ = 0;
    slots_.clear();
    slotPieces_.clear();
    fixedParts_.clear();
    fixedSlots_.clear();
  }
  BeginRow(0);
  return true;
}

bool PixelLineFormatter::CompileSlots() {
  // The line as parts: channel texts, the column, and fixed text, which is joined into one
  // slot as long as the longest texts it may hold fit.
  std::size_t longest = 0;
  std::size_t fixedLongest = 0;  // of the fixed slot being joined
  bool joining = false;
  const auto addFixed = [&](FixedPart part, std::size_t longestText) {
    if (part.rowStep == kNotRow && part.literalLength == 0) return;
    if (joining && fixedLongest + longestText < kLargeSlot) {
      fixedSlots_.back().partCount += 1;
      fixedLongest += longestText;
    } else {
      slotPieces_.push_back({fixedSlots_.size(), kFixed});  // the slot is numbered below
      fixedSlots_.push_back({0, fixedParts_.size(), 1});
      fixedLongest = longestText;
      joining = true;
    }
    fixedParts_.push_back(part);
    longest = std::max(longest, fixedLongest);
  };
  addFixed({0, leadingLiteralLength_, kNotRow}, leadingLiteralLength_);
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    const FixedPart literal{step.literalBegin, step.literalLength, kNotRow};
    switch (step.kind) {
      case Step::Kind::Channel:
        slotPieces_.push_back({step.textsBegin, static_cast<Source>(step.channel)});
        for (int k = 0; k < kChannelValues; ++k) {
          longest = std::max<std::size_t>(longest, channelTexts_[step.textsBegin + static_cast<std::size_t>(k)].length);
        }
        joining = false;
        break;
      case Step::Kind::Row:
        // A row value is never negative: a plain d of it has at most ten digits.
        addFixed({0, 0, i}, IsPlainDecimal(step.type, step.width, step.precision)
                                ? kMaxPlainDigits
                                : std::max<std::size_t>(step.width, kMaxIntegerText));
        addFixed(literal, literal.literalLength);
        break;
      case Step::Kind::Column:
        slotPieces_.push_back({i, IsPlainDecimal(step.type, step.width, step.precision) ? kColumnDigits
                                                                                        : kColumnText});
        joining = false;
        addFixed(literal, literal.literalLength);
        break;
    }
  }
  if (longest < kSmallSlot) {
    slotSize_ = kSmallSlot;
  } else if (longest < kLargeSlot) {
    slotSize_ = kLargeSlot;
  } else {
    return false;
  }
  // The channel texts' slots first, then the fixed slots.
  for (SlotPiece& piece : slotPieces_) {
    if (piece.source > kBlue) continue;
    const std::size_t texts = piece.first;
    piece.first = slots_.size() / slotSize_;
    for (int k = 0; k < kChannelValues; ++k) {
      const Piece text = channelTexts_[texts + static_cast<std::size_t>(k)];
      AddSlot({texts_.data() + text.offset, text.length});
    }
  }
  for (SlotPiece& piece : slotPieces_) {
    if (piece.source != kFixed) continue;
    FixedSlot& fixed = fixedSlots_[piece.first];
    fixed.slot = AddSlot({});
    piece.first = fixed.slot;
  }
  return true;
}

std::size_t PixelLineFormatter::AddSlot(std::string_view text) {
  const std::size_t index = slots_.size() / slotSize_;
  slots_.append(text);
  slots_.append(slotSize_ - 1 - text.size(), '\0');
  slots_ += static_cast<char>(text.size());
  return index;
}

char* PixelLineFormatter::WriteInteger(char* p, const Step& step, std::int32_t value) const {
  if (IsPlainDecimal(step.type, step.width, step.precision)) return WriteSignedDecimal(p, value);
  char digits[kMaxIntegerText];
  const std::size_t length = IntegerText(digits, step.type, value, step.precision);
  const std::size_t padding = step.width > length ? step.width - length : 0;
  if (!step.leftJustify) {
    std::memset(p, ' ', padding);
    p += padding;
  }
  std::memcpy(p, digits, length);
  p += length;
  if (step.leftJustify) {
    std::memset(p, ' ', padding);
    p += padding;
  }
  return p;
}

void PixelLineFormatter::AppendTo(std::string& out, std::int32_t column, std::int32_t row,
                                  std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  if (!fast_) {
    AppendFallback(out, column, row, red, green, blue);
    return;
  }
  char buffer[kFastLineLimit + kCopyBlock];
  char* p = CopyPiece(buffer, literals_.data(), leadingLiteralLength_);
  const std::uint8_t channels[3] = {red, green, blue};
  for (const Step& step : steps_) {
    if (step.kind == Step::Kind::Channel) {
      const Piece& text = channelTexts_[step.textsBegin + channels[step.channel]];
      p = CopyPiece(p, texts_.data() + text.offset, text.length);
      continue;
    }
    p = WriteInteger(p, step, step.kind == Step::Kind::Row ? row : column);
    p = CopyPiece(p, literals_.data() + step.literalBegin, step.literalLength);
  }
  out.append(buffer, static_cast<std::size_t>(p - buffer) - lineEndLength_);
}

void PixelLineFormatter::SetColumn(std::uint32_t column) {
  column_ = column;
  if (slotSize_ == 0) return;
  char digits[kWordDigits];
  std::fill(std::begin(digits), std::end(digits), '0');
  const char* const first = WriteDecimalBackward(std::end(digits), column % kWordLimit);
  columnDigitCount_ = static_cast<std::size_t>(std::end(digits) - first);
  columnWord_ = 0;
  for (const char digit : digits) columnWord_ = columnWord_ << 8 | static_cast<unsigned char>(digit);
}

// Adds one to the column's digits, all eight at once: with 0xC6 added to each, a 9 is 0xFF,
// so adding one carries through the trailing nines, which wrap to zero; those become '0' and
// every other byte loses its 0xC6 again.
inline void PixelLineFormatter::CountColumn() {
  constexpr std::uint64_t kLift = 0xC6C6C6C6C6C6C6C6u;
  constexpr std::uint64_t kLiftedZeros = 0xF6F6F6F6F6F6F6F6u;
  std::uint64_t word = columnWord_ + kLift + 1;
  const int wrapped = std::countr_zero(word) & ~7;  // bits of the bytes that wrapped
  word |= ((std::uint64_t{1} << wrapped) - 1) & kLiftedZeros;
  columnWord_ = word - kLift;
  columnDigitCount_ = std::max(columnDigitCount_, static_cast<std::size_t>(wrapped / 8 + 1));
}

void PixelLineFormatter::BeginRow(std::int32_t row, std::int32_t column) {
  for (Step& step : steps_) {
    if (step.kind != Step::Kind::Row) continue;
    // Exact copies only: the texts lie side by side.
    char* const begin = rowTexts_.data() + step.rowTextBegin;
    char* const end = WriteInteger(begin, step, row);
    std::memcpy(end, literals_.data() + step.literalBegin, step.literalLength);
    step.rowTextLength = static_cast<std::size_t>(end - begin) + step.literalLength;
  }
  for (const FixedSlot& fixed : fixedSlots_) {
    char* const slot = slots_.data() + fixed.slot * slotSize_;
    char* p = slot;
    for (std::size_t i = fixed.firstPart; i < fixed.firstPart + fixed.partCount; ++i) {
      const FixedPart& part = fixedParts_[i];
      if (part.rowStep == kNotRow) {
        std::memcpy(p, literals_.data() + part.literalBegin, part.literalLength);
        p += part.literalLength;
      } else {
        const Step& step = steps_[part.rowStep];
        const std::size_t length = step.rowTextLength - step.literalLength;
        std::memcpy(p, rowTexts_.data() + step.rowTextBegin, length);
        p += length;
      }
    }
    slot[slotSize_ - 1] = static_cast<char>(p - slot);
  }
  SetColumn(static_cast<std::uint32_t>(column));
}

char* PixelLineFormatter::WriteLines(char* out, const std::uint8_t* rgb, std::size_t count,
                                     const std::uint8_t* skip) {
  // The column's digits are counted in a little-endian word, below kWordLimit.
  if (std::endian::native != std::endian::little || column_ + count >= kWordLimit) {
    return WriteStepLines(out, rgb, count, skip);
  }
  switch (slotSize_) {
    case kSmallSlot:
      return WriteSlotLines<kSmallSlot>(out, rgb, count, skip);
    case kLargeSlot:
      return WriteSlotLines<kLargeSlot>(out, rgb, count, skip);
    default:
      return WriteStepLines(out, rgb, count, skip);
  }
}

template <std::size_t kSlotSize>
char* PixelLineFormatter::WriteSlotLines(char* out, const std::uint8_t* rgb, std::size_t count,
                                         const std::uint8_t* skip) {
  // Kept in locals: the stores of the text may alias any member.
  char* p = out;
  const char* const slots = slots_.data();
  const SlotPiece* const firstPiece = slotPieces_.data();
  const SlotPiece* const lastPiece = firstPiece + slotPieces_.size();
  for (const std::uint8_t* const end = rgb + 3 * count; rgb != end; rgb += 3) {
    if (skip == nullptr || rgb[0] != skip[0] || rgb[1] != skip[1] || rgb[2] != skip[2]) {
      const std::size_t index[kFixed + 1] = {rgb[kRed], rgb[kGreen], rgb[kBlue], 0};
      for (const SlotPiece* piece = firstPiece; piece != lastPiece; ++piece) {
        if (piece->source == kColumnDigits) {
          // The digits, first digit first, in the word's first bytes.
          const std::uint64_t digits =
              ByteSwap(columnWord_) >> (8 * (kWordDigits - columnDigitCount_));
          std::memcpy(p, &digits, sizeof digits);
          p += columnDigitCount_;
          continue;
        }
        if (piece->source == kColumnText) {
          p = WriteInteger(p, steps_[piece->first], static_cast<std::int32_t>(column_));
          continue;
        }
        const char* const slot = slots + (piece->first + index[piece->source]) * kSlotSize;
        std::memcpy(p, slot, kSlotSize);
        p += static_cast<std::uint8_t>(slot[kSlotSize - 1]);
      }
    }
    ++column_;
    CountColumn();
  }
  return p;
}

char* PixelLineFormatter::WriteStepLines(char* out, const std::uint8_t* rgb, std::size_t count,
                                         const std::uint8_t* skip) {
  char* p = out;
  for (const std::uint8_t* const end = rgb + 3 * count; rgb != end; rgb += 3) {
    if (skip == nullptr || rgb[0] != skip[0] || rgb[1] != skip[1] || rgb[2] != skip[2]) {
      p = CopyPiece(p, literals_.data(), leadingLiteralLength_);
      for (const Step& step : steps_) {
        switch (step.kind) {
          case Step::Kind::Channel: {
            const Piece& text = channelTexts_[step.textsBegin + rgb[step.channel]];
            p = CopyPiece(p, texts_.data() + text.offset, text.length);
            break;
          }
          case Step::Kind::Row:
            p = CopyPiece(p, rowTexts_.data() + step.rowTextBegin, step.rowTextLength);
            break;
          case Step::Kind::Column:
            p = WriteInteger(p, step, static_cast<std::int32_t>(column_));
            p = CopyPiece(p, literals_.data() + step.literalBegin, step.literalLength);
            break;
        }
      }
    }
    ++column_;
  }
  return p;
}

void PixelLineFormatter::AppendFallback(std::string& out, std::int32_t column, std::int32_t row,
                                        std::uint8_t red, std::uint8_t green,
                                        std::uint8_t blue) const {
  const TemplateArgument arguments[kArgumentCount] = {
      TemplateArgument::Integer(column), TemplateArgument::Integer(row),
      TemplateArgument::Floating(ChannelFraction(red)),
      TemplateArgument::Floating(ChannelFraction(green)),
      TemplateArgument::Floating(ChannelFraction(blue))};
  line_.AppendTo(out, arguments, settings_);
}

}  // namespace mozaikator
