// The line template language: "%" [index ":"] ["-"] [width] ["." precision] type.
// A template is parsed once into a short list of operations (LineTemplate) and then run for
// every line; FormatTemplate (format_testing.h) is the one-shot form.  PixelLineFormatter
// (pixel_line.h) is the fast form for the program's pixel arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extended.h"

namespace mozaikator {

struct LocaleNumberSettings;

struct TemplateArgument {
  enum class Kind : std::uint8_t { kInteger, kFloating };

  static TemplateArgument Integer(std::int32_t value) { return {Kind::kInteger, value, 0}; }
  static TemplateArgument Floating(Extended value) { return {Kind::kFloating, 0, value}; }

  Kind kind;
  std::int32_t integer;
  Extended floating;
};

using TemplateArguments = std::span<const TemplateArgument>;

// The longest line one call will produce.  A template whose expansion would be longer (a
// typed width of up to ten digits asks for up to 4294967295 spaces) fails with the
// out-of-memory failure instead of trying to hold it.
inline constexpr std::size_t kMaxLineLength = std::size_t{16} << 20;  // 16 MiB

// A number, "*" or nothing in the index, width or precision place of a directive.
struct DirectiveField {
  enum class Kind : std::uint8_t { kNone, kNumber, kStar };
  Kind kind = Kind::kNone;
  std::uint32_t number = 0;  // accumulated modulo 2^32
};

// One step of a parsed template: literal text to copy, or a directive.
struct TemplateOperation {
  enum class Kind : std::uint8_t { kLiteral, kDirective };
  Kind kind = Kind::kLiteral;
  // Literal: the range of the template's literal text (LineTemplate::LiteralText).
  // Directive: the directive's own text in the template as written (DirectiveText).
  std::size_t begin = 0;
  std::size_t length = 0;
  // Directive only.  `index` is the last numeric index part; `indexStars` counts the "*"
  // index parts after it (each replaces the running index by an argument's value).
  DirectiveField index;
  std::uint32_t indexStars = 0;
  bool leftJustify = false;
  DirectiveField width;
  DirectiveField precision;
  char type = 0;  // the type character, letters folded to lower case
};

// A precision as the directive gives it: kNoPrecision, or the value as an unsigned 32-bit
// number (a "*" precision taken from a negative argument is therefore a large one).
inline constexpr std::int64_t kNoPrecision = -1;

// What a directive is bound to: the argument it converts, its width and its precision.
struct DirectiveBinding {
  std::int32_t index = 0;
  std::uint32_t width = 0;
  std::int64_t precision = kNoPrecision;
};

// Binds `directive` for the running index `running`.  `takeStar(index)` answers each "*" in
// turn (index parts, then width, then precision) with the value of the argument at `index`,
// moving `index` on as it takes one; it is not called for a directive without "*".  The
// binding's index may name no argument: the caller checks it.
template <typename TakeStar>
DirectiveBinding BindDirective(const TemplateOperation& directive, std::int32_t running,
                               TakeStar&& takeStar) {
  DirectiveBinding binding;
  binding.index = directive.index.kind == DirectiveField::Kind::kNumber
                      ? static_cast<std::int32_t>(directive.index.number)
                      : running;
  for (std::uint32_t star = 0; star < directive.indexStars; ++star) {
    const std::int32_t value = takeStar(binding.index);
    binding.index = value;
  }
  binding.width = directive.width.kind == DirectiveField::Kind::kStar
                      ? static_cast<std::uint32_t>(takeStar(binding.index))
                      : directive.width.number;
  if (directive.precision.kind == DirectiveField::Kind::kStar) {
    binding.precision = static_cast<std::uint32_t>(takeStar(binding.index));
  } else if (directive.precision.kind == DirectiveField::Kind::kNumber) {
    binding.precision = directive.precision.number;
  }
  return binding;
}

class LineTemplate {
 public:
  explicit LineTemplate(std::string_view text);

  // Appends the template's text for `arguments` to `out`.  Fails with EConvertError ("No
  // argument for format '%s'" or "Format '%s' invalid or incompatible with argument"), or with
  // the out-of-memory failure for a line longer than kMaxLineLength; `out` then keeps only
  // what it held before.
  void AppendTo(std::string& out, TemplateArguments arguments,
                const LocaleNumberSettings& settings) const;

  // Whether some directive takes a width, precision or index from an argument ("*"); without
  // one, which argument each directive takes is fixed by the template alone.
  bool HasStar() const { return hasStar_; }

  // The parsed template, read-only: its operations in order, with their texts.
  std::span<const TemplateOperation> Operations() const { return operations_; }
  std::string_view LiteralText(const TemplateOperation& literal) const {
    return std::string_view(literals_).substr(literal.begin, literal.length);
  }
  std::string_view DirectiveText(const TemplateOperation& directive) const {
    return std::string_view(text_).substr(directive.begin, directive.length);
  }

 private:
  void Run(std::string& out, std::size_t lineStart, TemplateArguments arguments,
           const LocaleNumberSettings& settings) const;
  [[noreturn]] void Fail(const TemplateOperation& directive, bool noArgument) const;

  std::string text_;      // the template as written (directive texts for messages)
  std::string literals_;  // the copied text, "%%" already folded to "%"
  std::vector<TemplateOperation> operations_;
  bool hasStar_ = false;
};

}  // namespace mozaikator
