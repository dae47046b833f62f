#include "template/pixel_row_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "template/digit_writing.h"

namespace mozaikator {

namespace {

constexpr std::size_t kCopyBlock = PixelLineFormatter::kCopyBlock;
constexpr std::size_t kSmallSlot = PixelLinePlan::kSmallSlot;
constexpr std::size_t kLargeSlot = PixelLinePlan::kLargeSlot;
// The column is counted in a machine word of eight digits.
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

inline std::uint64_t ByteSwap(std::uint64_t value) {
#if defined(__GNUC__)
  return __builtin_bswap64(value);
#else
  std::uint64_t swapped = 0;
  for (int i = 0; i < 8; ++i, value >>= 8) swapped = swapped << 8 | (value & 0xFF);
  return swapped;
#endif
}

}  // namespace

void PixelRowWriter::SetColumn(std::uint32_t column) {
  column_ = column;
  if (plan_.slotSize == 0) return;
  char digits[kWordDigits];
  std::fill(std::begin(digits), std::end(digits), '0');
  const char* const first =
      WriteDecimalBackward(std::end(digits), static_cast<std::uint32_t>(column % kWordLimit));
  columnDigitCount_ = static_cast<std::size_t>(std::end(digits) - first);
  columnWord_ = 0;
  for (const char digit : digits)
    columnWord_ = columnWord_ << 8 | static_cast<unsigned char>(digit);
}

// Adds one to the column's digits, all eight at once: with 0xC6 added to each, a 9 is 0xFF,
// so adding one carries through the trailing nines, which wrap to zero; those become '0' and
// every other byte loses its 0xC6 again.
inline void PixelRowWriter::CountColumn() {
  constexpr std::uint64_t kLift = 0xC6C6C6C6C6C6C6C6u;
  constexpr std::uint64_t kLiftedZeros = 0xF6F6F6F6F6F6F6F6u;
  std::uint64_t word = columnWord_ + kLift + 1;
  const int wrapped = std::countr_zero(word) & ~7;  // bits of the bytes that wrapped
  // All eight bytes wrap only past 99999999, which WriteLines never counts to; the mask keeps
  // the shift defined all the same (and costs nothing: the shift takes its count modulo 64).
  word |= ((std::uint64_t{1} << (wrapped & 63)) - 1) & kLiftedZeros;
  columnWord_ = word - kLift;
  columnDigitCount_ = std::max(columnDigitCount_, static_cast<std::size_t>(wrapped / 8 + 1));
}

PixelRowWriter::PixelRowWriter(const PixelLineFormatter& formatter)
    : plan_(formatter.Plan()),
      rowTexts_(plan_.rowTextsSize, '\0'),
      rowTextLengths_(plan_.steps.size(), 0),
      fixedSlots_(plan_.fixedSlots.size() * plan_.slotSize, '\0') {
  for (const PixelLinePlan::SlotPiece& piece : plan_.slotPieces) {
    const std::size_t slotSize = plan_.slotSize;
    switch (piece.source) {
      case Source::kRed:
      case Source::kGreen:
      case Source::kBlue:
        pieces_.push_back(
            {plan_.channelSlots.data() + piece.first * slotSize, nullptr, piece.source});
        break;
      case Source::kFixed:
        pieces_.push_back({fixedSlots_.data() + piece.first * slotSize, nullptr, piece.source});
        break;
      case Source::kColumnDigits:
      case Source::kColumnText:
        pieces_.push_back({nullptr, &plan_.steps[piece.first], piece.source});
        break;
    }
  }
  BeginRow(0);
}

void PixelRowWriter::BeginRow(std::int32_t row, std::int32_t column) {
  const PixelLinePlan& plan = plan_;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    if (step.kind != Step::Kind::kRow) continue;
    // Exact copies only: the texts lie side by side.
    char* const begin = rowTexts_.data() + step.rowTextBegin;
    char* const end = PixelLinePlan::WriteInteger(begin, step, row);
    std::memcpy(end, plan.literals.data() + step.literalBegin, step.literalLength);
    rowTextLengths_[i] = static_cast<std::size_t>(end - begin) + step.literalLength;
  }
  for (std::size_t s = 0; s < plan.fixedSlots.size(); ++s) {
    const PixelLinePlan::FixedSlot& fixed = plan.fixedSlots[s];
    char* const slot = fixedSlots_.data() + s * plan.slotSize;
    char* p = slot;
    for (std::size_t i = fixed.firstPart; i < fixed.firstPart + fixed.partCount; ++i) {
      const PixelLinePlan::FixedPart& part = plan.fixedParts[i];
      if (part.rowStep == PixelLinePlan::kNotRow) {
        std::memcpy(p, plan.literals.data() + part.literalBegin, part.literalLength);
        p += part.literalLength;
      } else {
        const Step& step = plan.steps[part.rowStep];
        const std::size_t length = rowTextLengths_[part.rowStep] - step.literalLength;
        std::memcpy(p, rowTexts_.data() + step.rowTextBegin, length);
        p += length;
      }
    }
    slot[plan.slotSize - 1] = static_cast<char>(p - slot);
  }
  SetColumn(static_cast<std::uint32_t>(column));
}

char* PixelRowWriter::WriteLines(char* out, const std::uint8_t* rgb, std::size_t count,
                                 const std::optional<PixelColor>& transparent) {
  // The lines' loops test a pointer, null where no colour is left out.
  const PixelColor* const skip = transparent ? &*transparent : nullptr;
  // The column's digits are counted in a little-endian word, below kWordLimit.
  if (std::endian::native != std::endian::little || column_ + count >= kWordLimit) {
    return WriteStepLines(out, rgb, count, skip);
  }
  switch (plan_.slotSize) {
    case kSmallSlot:
      return WriteSlotLines<kSmallSlot>(out, rgb, count, skip);
    case kLargeSlot:
      return WriteSlotLines<kLargeSlot>(out, rgb, count, skip);
    default:
      return WriteStepLines(out, rgb, count, skip);
  }
}

template <std::size_t kSlotSize>
char* PixelRowWriter::WriteSlotLines(char* out, const std::uint8_t* rgb, std::size_t count,
                                     const PixelColor* skip) {
  // Kept in locals: the stores of the text may alias any member.
  char* p = out;
  const Piece* const firstPiece = pieces_.data();
  const Piece* const lastPiece = firstPiece + pieces_.size();
  for (const std::uint8_t* const end = rgb + 3 * count; rgb != end; rgb += 3) {
    if (skip == nullptr || rgb[0] != skip->red || rgb[1] != skip->green || rgb[2] != skip->blue) {
      const std::size_t index[Source::kFixed + 1] = {rgb[Source::kRed], rgb[Source::kGreen],
                                                     rgb[Source::kBlue], 0};
      for (const Piece* piece = firstPiece; piece != lastPiece; ++piece) {
        if (piece->source == Source::kColumnDigits) {
          // The digits, first digit first, in the word's first bytes.
          const std::uint64_t digits =
              ByteSwap(columnWord_) >> (8 * (kWordDigits - columnDigitCount_));
          std::memcpy(p, &digits, sizeof digits);
          p += columnDigitCount_;
          continue;
        }
        if (piece->source == Source::kColumnText) {
          p = PixelLinePlan::WriteInteger(p, *piece->step, static_cast<std::int32_t>(column_));
          continue;
        }
        const char* const slot = piece->slots + index[piece->source] * kSlotSize;
        std::memcpy(p, slot, kSlotSize);
        p += static_cast<std::uint8_t>(slot[kSlotSize - 1]);
      }
    }
    ++column_;
    CountColumn();
  }
  return p;
}

char* PixelRowWriter::WriteStepLines(char* out, const std::uint8_t* rgb, std::size_t count,
                                     const PixelColor* skip) {
  const PixelLinePlan& plan = plan_;
  char* p = out;
  for (const std::uint8_t* const end = rgb + 3 * count; rgb != end; rgb += 3) {
    if (skip == nullptr || rgb[0] != skip->red || rgb[1] != skip->green || rgb[2] != skip->blue) {
      p = CopyPiece(p, plan.literals.data(), plan.leadingLiteralLength);
      for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const Step& step = plan.steps[i];
        switch (step.kind) {
          case Step::Kind::kChannel: {
            const PixelLinePlan::Piece& text =
                plan.channelTexts[step.textsBegin + rgb[step.channel]];
            p = CopyPiece(p, plan.texts.data() + text.offset, text.length);
            break;
          }
          case Step::Kind::kRow:
            p = CopyPiece(p, rowTexts_.data() + step.rowTextBegin, rowTextLengths_[i]);
            break;
          case Step::Kind::kColumn:
            p = PixelLinePlan::WriteInteger(p, step, static_cast<std::int32_t>(column_));
            p = CopyPiece(p, plan.literals.data() + step.literalBegin, step.literalLength);
            break;
        }
      }
    }
    ++column_;
  }
  return p;
}

}  // namespace mozaikator
