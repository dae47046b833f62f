// Argument lists and a result type shared by the template tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <variant>

#include "platform/failure.h"
#include "template/format.h"
#include "template/locale_settings.h"

namespace mozaikator::testing {

using Arguments5 = std::array<TemplateArgument, 5>;

inline Extended Channel(int k) { return static_cast<Extended>(k) / static_cast<Extended>(255); }

inline Arguments5 PixelArguments(std::int32_t column, std::int32_t row, int red, int green,
                                 int blue) {
  return {TemplateArgument::Integer(column), TemplateArgument::Integer(row),
          TemplateArgument::Floating(Channel(red)), TemplateArgument::Floating(Channel(green)),
          TemplateArgument::Floating(Channel(blue))};
}

inline Arguments5 TrialArguments() {
  return {TemplateArgument::Integer(0), TemplateArgument::Integer(1),
          TemplateArgument::Floating(0.1L), TemplateArgument::Floating(0.2L),
          TemplateArgument::Floating(0.3L)};
}

// What one call gives: the text, or the failure's class and message.
struct Outcome {
  bool failed = false;
  FailureClass failureClass = FailureClass::EConvertError;
  std::string text;  // the line, or the failure message

  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (outcome.failed) {
    return out << FailureClassName(outcome.failureClass) << ": \"" << outcome.text << "\"";
  }
  return out << "\"" << outcome.text << "\"";
}

inline Outcome Text(std::string text) { return {false, FailureClass::EConvertError, text}; }
inline Outcome NoArgument(const std::string& directive) {
  return {true, FailureClass::EConvertError, "No argument for format '" + directive + "'"};
}
inline Outcome Invalid(const std::string& directive) {
  return {true, FailureClass::EConvertError,
          "Format '" + directive + "' invalid or incompatible with argument"};
}
inline Outcome OutOfMemory() { return {true, FailureClass::EOutOfMemory, "Out of memory"}; }

// What `append` adds to a line that already holds text, or the failure it raises; checks that
// it keeps that text, and that a failure leaves the line as it was.  (The outcome is a value,
// so that tables of cases can hold texts and failures alike.)
inline Outcome Appended(const std::function<void(std::string&)>& append) {
  const std::string before = "kept|";
  std::string line = before;
  try {
    append(line);
  } catch (const Failure& failure) {
    if (line != before) return Text("failure changed the output: " + line);
    return {true, failure.Class(), failure.Message()};
  }
  if (line.compare(0, before.size(), before) != 0) return Text("output lost its start");
  return Text(line.substr(before.size()));
}

// Formats with explicit settings (the built-in defaults unless given).
inline Outcome Run(const std::string& text, TemplateArguments arguments,
                   const LocaleNumberSettings& settings = LocaleNumberSettings{}) {
  return Appended(
      [&](std::string& line) { LineTemplate(text).AppendTo(line, arguments, settings); });
}

}  // namespace mozaikator::testing
