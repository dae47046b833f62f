// The line template language: "%" [index ":"] ["-"] [width] ["." precision] type.
// A template is parsed once into a short list of operations (LineTemplate) and then run for
// every line; FormatTemplate is the one-shot form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

class LineTemplate {
 public:
  explicit LineTemplate(std::string_view text);

  // Appends the template's text for `arguments` to `out`, using the process-wide number
  // settings.  Fails with EConvertError ("No argument for format '%s'" or "Format '%s'
  // invalid or incompatible with argument"); `out` then keeps only what it held before.
  void AppendTo(std::string& out, TemplateArguments arguments) const;
  // The same with explicit number settings.
  void AppendTo(std::string& out, TemplateArguments arguments,
                const LocaleNumberSettings& settings) const;

 private:
  struct Operation;
  std::string text_;
  std::string operationsStorage_;  // implementation detail, owned by the formatter
};

// One line of text for `arguments`, or the EConvertError failure.
std::string FormatTemplate(std::string_view text, TemplateArguments arguments);

}  // namespace mozaikator
