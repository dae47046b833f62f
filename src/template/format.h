// The line template language: "%" [index ":"] ["-"] [width] ["." precision] type.
// A template is parsed once into a short list of operations (LineTemplate) and then run for
// every line; FormatTemplate is the one-shot form.  PixelLineFormatter (pixel_line.h) is the
// fast form for the program's pixel arguments.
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
  enum class Kind : std::uint8_t { Integer, Floating };

  static TemplateArgument Integer(std::int32_t value) { return {Kind::Integer, value, 0}; }
  static TemplateArgument Floating(Extended value) { return {Kind::Floating, 0, value}; }

  Kind kind;
  std::int32_t integer;
  Extended floating;
};

using TemplateArguments = std::span<const TemplateArgument>;

// The longest line one call will produce.  A template whose expansion would be longer (a
// typed width of up to ten digits asks for up to 4294967295 spaces) fails with the
// out-of-memory failure instead of trying to hold it.
inline constexpr std::size_t kMaxLineLength = std::size_t{16} << 20;  // 16 MiB

class LineTemplate {
 public:
  explicit LineTemplate(std::string_view text);

  // Appends the template's text for `arguments` to `out`, using the process-wide number
  // settings.  Fails with EConvertError ("No argument for format '%s'" or "Format '%s'
  // invalid or incompatible with argument"), or with the out-of-memory failure for a line
  // longer than kMaxLineLength; `out` then keeps only what it held before.
  void AppendTo(std::string& out, TemplateArguments arguments) const;
  // The same with explicit number settings.
  void AppendTo(std::string& out, TemplateArguments arguments,
                const LocaleNumberSettings& settings) const;

  const std::string& Text() const { return text_; }
  // Whether some directive takes a width, precision or index from an argument ("*"); without
  // one, which argument each directive takes is fixed by the template alone.
  bool HasStar() const { return hasStar_; }

 private:
  friend class PixelLineFormatter;

  // A number, "*" or nothing in the index, width or precision place.
  struct Field {
    enum class Kind : std::uint8_t { None, Number, Star };
    Kind kind = Kind::None;
    std::uint32_t number = 0;  // accumulated modulo 2^32
  };

  struct Operation {
    enum class Kind : std::uint8_t { Literal, Directive };
    Kind kind = Kind::Literal;
    // Literal: the range of literals_ to copy.  Directive: the directive's own text in text_.
    std::size_t begin = 0;
    std::size_t length = 0;
    // Directive only.  `index` is the last numeric index part; `indexStars` counts the "*"
    // index parts after it (each replaces the running index by an argument's value).
    Field index;
    std::uint32_t indexStars = 0;
    bool leftJustify = false;
    Field width;
    Field precision;
    char type = 0;  // the type character, letters folded to lower case
  };

  void Run(std::string& out, std::size_t lineStart, TemplateArguments arguments,
           const LocaleNumberSettings& settings) const;
  [[noreturn]] void Fail(const Operation& directive, bool noArgument) const;

  std::string text_;      // the template as written (directive texts for messages)
  std::string literals_;  // the copied text, "%%" already folded to "%"
  std::vector<Operation> operations_;
  bool hasStar_ = false;
};

// One line of text for `arguments`, or the EConvertError failure.
std::string FormatTemplate(std::string_view text, TemplateArguments arguments);

}  // namespace mozaikator
