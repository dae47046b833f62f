/*
 * Speeds up a template for pixel arguments by converting ahead of time whatever does not depend on
 * the position. A channel has only 256 possible values, so CompilePlan converts each channel
 * directive for all of them and stores the texts with the literal that follows; column and row
 * numbers are left to be written later. CompileSlots then lays the same line out as fixed-size
 * slots where the texts are short enough. A template that does not qualify gets no plan, and
 * AppendTo serves it through the general LineTemplate. ColumnBytes and RowTextBytes read the plan
 * without checking it, so they may be called only when there is one.
 */
#include "template/pixel_line.h"

#include <algorithm>
#include <iterator>

#include "template/digit_writing.h"
#include "template/directive_text.h"

namespace mozaikator {

namespace {

// The fast path builds a line in a buffer on the stack.
constexpr std::size_t kFastLineLimit = PixelLineFormatter::kLongestFastLine;
// Wider directives are left to the general path, which keeps the tables of 256 texts per channel
// directive small.
constexpr std::uint32_t kMaxFastWidth = 256;
constexpr std::size_t kCopyBlock = PixelLineFormatter::kCopyBlock;

constexpr std::size_t kArgumentCount = 5;
// Arguments 0 and 1 are the column and the row, 2 to 4 the red, green and blue fractions.
constexpr std::int32_t kFirstChannelArgument = 2;
constexpr int kChannelValues = 256;
// A row value has at most ten digits.
constexpr std::size_t kSmallSlot = PixelLinePlan::kSmallSlot;
constexpr std::size_t kLargeSlot = PixelLinePlan::kLargeSlot;
constexpr std::size_t kMaxPlainDigits = 10;

// A d without width whose precision asks for no filling writes the bare number.
bool IsPlainDecimal(char type, std::uint32_t width, std::int64_t precision) {
  // A number has at least one digit, so precisions 0 and 1 add nothing, and those above
  // kMaxFillDigits do not fill. Precision 2 would turn 7 into "07" and needs the full conversion.
  return type == 'd' && width == 0 &&
         (precision < 0 || precision > kMaxFillDigits || precision <= 1);
}

// Without "*" no directive takes a value from an argument.
std::int32_t NoStar(std::int32_t&) { return 0; }

using Step = PixelLinePlan::Step;
using Piece = PixelLinePlan::Piece;
using Source = PixelLinePlan::Source;
using FixedPart = PixelLinePlan::FixedPart;
using SlotPiece = PixelLinePlan::SlotPiece;
constexpr std::size_t kNotRow = PixelLinePlan::kNotRow;

// A slot is the text, zero bytes up to the last byte, and the text's length in that last byte. The
// text must be shorter than slotSize, or the padding count would wrap; CompileSlots picks the size
// accordingly.
void AddChannelSlot(PixelLinePlan& plan, std::string_view text) {
  plan.channelSlots.append(text);
  plan.channelSlots.append(plan.slotSize - 1 - text.size(), '\0');
  plan.channelSlots += static_cast<char>(text.size());
}

// Returns false when some channel text or joined fixed text does not fit the large slot; the
// caller then drops the partly built lists. It needs the finished channelTexts, and step literals
// that already include the line end.
bool CompileSlots(PixelLinePlan& plan) {
  // The line as parts: channel texts, the column, and fixed text, which is joined into one
  // slot as long as the longest texts it may hold fit.
  std::size_t longest = 0;
  // An upper bound, since row numbers are counted at their longest.
  std::size_t fixedLongest = 0;  // of the fixed slot being joined
  bool joining = false;
  const auto addFixed = [&](FixedPart part, std::size_t longestText) {
    if (part.rowStep == kNotRow && part.literalLength == 0) return;
    // Strictly less, because a slot must keep one byte beyond its text.
    if (joining && fixedLongest + longestText < kLargeSlot) {
      plan.fixedSlots.back().partCount += 1;
      fixedLongest += longestText;
    } else {
      plan.slotPieces.push_back(
          {plan.fixedSlots.size(), Source::kFixed});  // the slot is numbered below
      plan.fixedSlots.push_back({plan.fixedParts.size(), 1});
      fixedLongest = longestText;
      joining = true;
    }
    // Parts are stored in line order without gaps, so a fixed slot needs only its first part's
    // index and a count.
    plan.fixedParts.push_back(part);
    longest = std::max(longest, fixedLongest);
  };
  addFixed({0, plan.leadingLiteralLength, kNotRow}, plan.leadingLiteralLength);
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    const FixedPart literal{step.literalBegin, step.literalLength, kNotRow};
    switch (step.kind) {
      case Step::Kind::kChannel:
        // For now the piece holds the index of its first channel text; the last loop replaces it
        // with a slot number. The cast needs the first values of Source to follow the channel
        // order. No literal is added here because the channel texts already contain it.
        plan.slotPieces.push_back({step.textsBegin, static_cast<Source>(step.channel)});
        for (int k = 0; k < kChannelValues; ++k) {
          longest = std::max<std::size_t>(
              longest, plan.channelTexts[step.textsBegin + static_cast<std::size_t>(k)].length);
        }
        // Fixed text after a channel must open a new slot, or it would be placed before the
        // channel's text.
        joining = false;
        break;
      // The row number stays the same along a row, so it can share a slot with the literals around
      // it. A plain row number followed by a two-character literal counts as 10 + 2 = 12.
      case Step::Kind::kRow:
        // A row value is never negative: a plain d of it has at most ten digits.
        addFixed({0, 0, i}, IsPlainDecimal(step.type, step.width, step.precision)
                                ? kMaxPlainDigits
                                : std::max<std::size_t>(step.width, kMaxIntegerText));
        addFixed(literal, literal.literalLength);
        break;
      case Step::Kind::kColumn:
        plan.slotPieces.push_back({i, IsPlainDecimal(step.type, step.width, step.precision)
                                          ? Source::kColumnDigits
                                          : Source::kColumnText});
        joining = false;
        addFixed(literal, literal.literalLength);
        break;
    }
  }
  // One size serves the whole plan, so a single long text moves all slots to the large size.
  if (longest < kSmallSlot) {
    plan.slotSize = kSmallSlot;
  } else if (longest < kLargeSlot) {
    plan.slotSize = kLargeSlot;
  } else {
    return false;
  }
  // The channel texts' slots; the fixed slots (numbered in order) are the row writer's.
  for (SlotPiece& piece : plan.slotPieces) {
    if (piece.source > Source::kBlue) continue;
    const std::size_t texts = piece.first;
    // The 256 texts follow each other, so the slot for channel value k is this number plus k.
    piece.first = plan.channelSlots.size() / plan.slotSize;
    for (int k = 0; k < kChannelValues; ++k) {
      const Piece text = plan.channelTexts[texts + static_cast<std::size_t>(k)];
      AddChannelSlot(plan, {plan.texts.data() + text.offset, text.length});
    }
  }
  return true;
}

// Returns no plan for whatever the fast path does not cover, including directives that would fail.
// That is not an error: the general path then produces the line or raises the failure.
std::optional<PixelLinePlan> CompilePlan(const LineTemplate& line,
                                         const LocaleNumberSettings& settings,
                                         std::string_view lineEnd) {
  if (line.HasStar() || lineEnd.size() > kCopyBlock) return std::nullopt;
  PixelLinePlan plan;

  // First the steps with their literals and the channel directives' own texts; then the
  // channel texts joined with their literals.
  std::string directiveTexts;
  // Offsets into directiveTexts, in runs of 256 per channel directive.
  std::vector<Piece> directivePieces;
  std::size_t maxLength = lineEnd.size();
  std::int32_t running = 0;
  for (const TemplateOperation& operation : line.Operations()) {
    if (operation.kind == TemplateOperation::Kind::kLiteral) {
      plan.literals.append(line.LiteralText(operation));
      if (plan.steps.empty()) {
        plan.leadingLiteralLength += operation.length;
      } else {
        // The literal belongs to the step before it. Literals are appended in order, so
        // lengthening the range is enough even when several follow each other.
        plan.steps.back().literalLength += operation.length;
      }
      maxLength += operation.length;
      if (maxLength > kFastLineLimit) return std::nullopt;
      continue;
    }

    // Without "*" the binding is the template's alone; a directive that fails stays with the
    // general path, which raises its failure.
    const DirectiveBinding binding = BindDirective(operation, running, NoStar);
    const std::int32_t index = binding.index;
    // After this check the index is 0 to 4, which the channel number computed below relies on.
    if (index < 0 || static_cast<std::size_t>(index) >= kArgumentCount) return std::nullopt;
    running = index + 1;
    if (binding.width > kMaxFastWidth) return std::nullopt;

    Step step;
    // The literal after this directive, if there is one, will start at the current end.
    step.literalBegin = plan.literals.size();
    step.type = operation.type;
    step.leftJustify = operation.leftJustify;
    step.width = binding.width;
    step.precision = binding.precision;
    if (index < kFirstChannelArgument) {
      if (!IsIntegerLetter(operation.type)) return std::nullopt;
      step.kind = index == 0 ? Step::Kind::kColumn : Step::Kind::kRow;
      // The longest the number can get: the width, or a sign and the fill digits when the width is
      // smaller.
      maxLength += std::max<std::size_t>(step.width, kMaxIntegerText);
    } else {
      if (!IsFloatingLetter(operation.type)) return std::nullopt;
      step.kind = Step::Kind::kChannel;
      step.channel = static_cast<std::uint8_t>(index - kFirstChannelArgument);
      step.textsBegin = directivePieces.size();
      std::size_t longest = 0;
      std::string text;
      for (int k = 0; k < kChannelValues; ++k) {
        text.clear();
        AppendFloatingDirective(text, 0, step.type,
                                PixelLineFormatter::ChannelFraction(static_cast<std::uint8_t>(k)),
                                step.precision, step.width, step.leftJustify, settings);
        // Stops at the first oversized text, before it is stored.
        if (text.size() > kFastLineLimit) return std::nullopt;
        longest = std::max(longest, text.size());
        directivePieces.push_back({static_cast<std::uint32_t>(directiveTexts.size()),
                                   static_cast<std::uint32_t>(text.size())});
        directiveTexts.append(text);
      }
      maxLength += longest;
    }
    if (maxLength > kFastLineLimit) return std::nullopt;
    plan.steps.push_back(step);
  }

  // The line end closes the last piece of every line.
  plan.literals.append(lineEnd);
  (plan.steps.empty() ? plan.leadingLiteralLength : plan.steps.back().literalLength) +=
      lineEnd.size();
  plan.lineEndLength = lineEnd.size();
  plan.longestLine = maxLength;

  // A second pass is needed because a step's literal is complete only now, with the line end added
  // to the last one. Here textsBegin changes from an index into directivePieces to one into
  // channelTexts.
  for (Step& step : plan.steps) {
    const std::string_view literal(plan.literals.data() + step.literalBegin, step.literalLength);
    if (step.kind == Step::Kind::kChannel) {
      const std::size_t first = step.textsBegin;
      step.textsBegin = plan.channelTexts.size();
      for (int k = 0; k < kChannelValues; ++k) {
        const Piece directive = directivePieces[first + static_cast<std::size_t>(k)];
        // The offset must be taken before the two appends move the end of texts. The length covers
        // directive and literal, so one copy writes both.
        plan.channelTexts.push_back(
            {static_cast<std::uint32_t>(plan.texts.size()),
             static_cast<std::uint32_t>(directive.length + literal.size())});
        plan.texts.append(directiveTexts, directive.offset, directive.length);
        plan.texts.append(literal);
      }
    } else if (step.kind == Step::Kind::kRow) {
      // Reserves a separate range for each row directive, large enough for its longest number and
      // the literal behind it.
      step.rowTextBegin = plan.rowTextsSize;
      plan.rowTextsSize += std::max<std::size_t>(step.width, kMaxIntegerText) + literal.size();
    }
  }
  // Room for the fixed-size copies past the last piece.
  plan.literals.append(kCopyBlock, '\0');
  plan.texts.append(kCopyBlock, '\0');
  plan.rowTextsSize += kCopyBlock;
  if (!CompileSlots(plan)) {
    // Size 0 marks a plan without slots; its steps and channel texts stay usable.
    plan.slotSize = 0;
    plan.channelSlots.clear();
    plan.slotPieces.clear();
    plan.fixedParts.clear();
    plan.fixedSlots.clear();
  }
  // True when each channel directive has one length for all 256 values, for example when its width
  // is at least as long as its longest text. Column and row steps are passed over, as their length
  // does not depend on color.
  plan.lineLengthIgnoresColors =
      std::all_of(plan.steps.begin(), plan.steps.end(), [&plan](const Step& step) {
        if (step.kind != Step::Kind::kChannel) return true;
        const auto first = plan.channelTexts.begin() + static_cast<std::ptrdiff_t>(step.textsBegin);
        return std::all_of(first, first + kChannelValues,
                           [first](const Piece& text) { return text.length == first->length; });
      });
  return plan;
}

}  // namespace

// Both operands are converted first, so this is no integer division: 0 gives 0, 51 about 0.2 and
// 255 gives 1. Plan and general path share this function and so convert identical values.
Extended PixelLineFormatter::ChannelFraction(std::uint8_t k) {
  return static_cast<Extended>(k) / static_cast<Extended>(255);
}

// The plan is compiled from the members, not the parameters, so line_ and settings_ must be
// declared before plan_.
PixelLineFormatter::PixelLineFormatter(const LineTemplate& line,
                                       const LocaleNumberSettings& settings,
                                       std::string_view lineEnd)
    : line_(line), settings_(settings), plan_(CompilePlan(line_, settings_, lineEnd)) {}

// Returns the end of the text. The padded form goes through a small buffer because spaces in front
// can be counted only once the length is known.
char* PixelLinePlan::WriteInteger(char* p, const Step& step, std::int32_t value) {
  if (IsPlainDecimal(step.type, step.width, step.precision)) return WriteSignedDecimal(p, value);
  char digits[kMaxIntegerText];
  const std::size_t length = IntegerText(digits, step.type, value, step.precision);
  return WritePadded(p, std::string_view(digits, length), step.width, step.leftJustify);
}

// Measures by writing into a scratch buffer. It is large enough because CompilePlan rejects steps
// whose longest text exceeds the line limit.
std::size_t PixelLinePlan::IntegerLength(const Step& step, std::int32_t value) {
  char text[kFastLineLimit + kCopyBlock];
  return static_cast<std::size_t>(WriteInteger(text, step, value) - text);
}

// Sums the bytes of one row's lines, except the row numbers themselves, which RowTextBytes gives
// per line. Channel texts are measured by value 0 alone, so the sum is exact only when
// lineLengthIgnoresColors holds. For width 12, a plain d of the column adds 10 * 1 + 2 * 2 = 14.
std::uint64_t PixelLineFormatter::ColumnBytes(std::int32_t width) const {
  std::uint64_t perLine = plan_->leadingLiteralLength;
  std::uint64_t columnTexts = 0;
  for (const PixelLinePlan::Step& step : plan_->steps) {
    if (step.kind == Step::Kind::kChannel) {
      perLine += plan_->channelTexts[step.textsBegin].length;  // its literal included
      continue;
    }
    perLine += step.literalLength;
    if (step.kind != Step::Kind::kColumn) continue;
    for (std::int32_t column = 0; column < width; ++column)
      columnTexts += PixelLinePlan::IntegerLength(step, column);
  }
  // A negative width counts as zero; cast directly, it would become a huge unsigned factor.
  return perLine * static_cast<std::uint64_t>(std::max(width, 0)) + columnTexts;
}

// The bytes of the row numbers in a single line of this row; their literals are already counted by
// ColumnBytes.
std::size_t PixelLineFormatter::RowTextBytes(std::int32_t row) const {
  std::size_t bytes = 0;
  for (const PixelLinePlan::Step& step : plan_->steps) {
    if (step.kind == Step::Kind::kRow) bytes += PixelLinePlan::IntegerLength(step, row);
  }
  return bytes;
}

// Works with or without a plan. The argument order must match the indexes CompilePlan assumes, or
// the two paths would write different lines.
void PixelLineFormatter::AppendTo(std::string& out, std::int32_t column, std::int32_t row,
                                  std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  const TemplateArgument arguments[kArgumentCount] = {
      TemplateArgument::Integer(column), TemplateArgument::Integer(row),
      TemplateArgument::Floating(ChannelFraction(red)),
      TemplateArgument::Floating(ChannelFraction(green)),
      TemplateArgument::Floating(ChannelFraction(blue))};
  line_.AppendTo(out, arguments, settings_);
}

}  // namespace mozaikator
