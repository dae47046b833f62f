#include "template/pixel_line.h"

#include <algorithm>
#include <cstring>

#include "template/directive_text.h"

namespace mozaikator {

namespace {

// The fast path builds a line in a buffer on the stack: templates whose line may be longer
// (long literal text, wide fields, long currency strings) take the general path.
constexpr std::size_t kFastLineLimit = 4096;
constexpr std::uint32_t kMaxFastWidth = 256;
// Short pieces are copied with one fixed-size copy; the source and the line buffer have this
// much room behind every piece.
constexpr std::size_t kCopyBlock = 32;

constexpr std::size_t kArgumentCount = 5;
constexpr std::int32_t kFirstChannelArgument = 2;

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

}  // namespace

Extended PixelLineFormatter::ChannelFraction(std::uint8_t k) {
  return static_cast<Extended>(k) / static_cast<Extended>(255);
}

PixelLineFormatter::PixelLineFormatter(const LineTemplate& line,
                                       const LocaleNumberSettings& settings)
    : line_(line), settings_(settings) {
  fast_ = Compile();
  if (!fast_) {
    literals_.clear();
    steps_.clear();
    channelTexts_.clear();
    texts_.clear();
  }
}

bool PixelLineFormatter::Compile() {
  using Operation = LineTemplate::Operation;
  using Field = LineTemplate::Field;
  if (line_.HasStar()) return false;

  std::size_t maxLength = 0;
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
      // A d without width whose precision asks for no filling writes the bare number.
      step.plain = step.type == 'd' && step.width == 0 &&
                   (step.precision < 0 || step.precision > 16 || step.precision <= 1);
      maxLength += std::max<std::size_t>(step.width, kMaxIntegerText);
    } else {
      if (!IsFloatingLetter(operation.type)) return false;
      step.kind = Step::Kind::Channel;
      step.channel = static_cast<std::uint8_t>(index - kFirstChannelArgument);
      step.textsBegin = channelTexts_.size();
      std::size_t longest = 0;
      std::string text;
      for (int k = 0; k <= 255; ++k) {
        text.clear();
        AppendFloatingDirective(text, 0, step.type, ChannelFraction(static_cast<std::uint8_t>(k)),
                                step.precision, step.width, step.leftJustify, settings_);
        if (text.size() > kFastLineLimit) return false;
        longest = std::max(longest, text.size());
        channelTexts_.push_back({static_cast<std::uint32_t>(texts_.size()),
                                 static_cast<std::uint32_t>(text.size())});
        texts_.append(text);
      }
      maxLength += longest;
    }
    if (maxLength > kFastLineLimit) return false;
    steps_.push_back(step);
  }
  // Room for the fixed-size copies past the last piece.
  literals_.append(kCopyBlock, '\0');
  texts_.append(kCopyBlock, '\0');
  return true;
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
      const ChannelText& text = channelTexts_[step.textsBegin + channels[step.channel]];
      p = CopyPiece(p, texts_.data() + text.offset, text.length);
    } else {
      const std::int32_t value = step.kind == Step::Kind::Column ? column : row;
      if (step.plain) {
        p = WriteSignedDecimal(p, value);
      } else {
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
      }
    }
    p = CopyPiece(p, literals_.data() + step.literalBegin, step.literalLength);
  }
  out.append(buffer, static_cast<std::size_t>(p - buffer));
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
