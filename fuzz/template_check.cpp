// The line template formatter on arbitrary templates, argument lists and number settings:
// every call ends in a line or in one of the formatter's own failures, the same one each
// time and whichever entry point is used; the pixel line formatter gives byte for byte what
// the general formatter gives for the program's own argument list.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/extended.h"
#include "platform/failure.h"
#include "template/format.h"
#include "template/locale_settings.h"
#include "template/pixel_line.h"
#include "template/format_testing.h"
#include "template/pixel_row_writer.h"

namespace mozaikator::fuzz {

namespace {

constexpr std::size_t kExtendedBytes = 10;  // 64-bit significand, sign and 15-bit exponent
static_assert(sizeof(Extended) >= kExtendedBytes);
constexpr std::size_t kMaxArguments = 7;
constexpr std::size_t kMaxCurrencyLength = 7;
constexpr std::size_t kMaxDirectiveTextInMessage = 31;

// What one formatting call gave.
struct Outcome {
  bool failed = false;
  std::string text;  // the line, or the failure's class and message
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string Show(const Outcome& outcome) {
  return (outcome.failed ? "failure " : "line ") + Printable(outcome.text);
}

template <typename Call>
Outcome Run(Call call, std::string_view prefix) {
  std::string out(prefix);
  try {
    call(out);
  } catch (const Failure& failure) {
    Require(out == prefix, "a failed call left " + Printable(out) + " behind");
    if (failure.Class() == FailureClass::EOutOfMemory) return {true, "EOutOfMemory"};
    Require(failure.Class() == FailureClass::EConvertError,
            "unexpected failure class " + std::string(failure.ClassName()));
    return {true, failure.Message()};
  }
  Require(out.compare(0, prefix.size(), prefix) == 0, "the call changed what the line follows");
  return {false, out.substr(prefix.size())};
}

// A conversion failure names one directive of the template, cut to 31 characters.
void RequireWellFormedFailure(const Outcome& outcome, std::string_view templateText) {
  if (!outcome.failed || outcome.text == "EOutOfMemory") return;
  static constexpr std::string_view kNoArgument = "No argument for format '";
  static constexpr std::string_view kInvalidHead = "Format '";
  static constexpr std::string_view kInvalidTail = "' invalid or incompatible with argument";
  const std::string& message = outcome.text;
  std::string_view directive;
  if (message.starts_with(kNoArgument) && message.ends_with("'")) {
    directive = std::string_view(message).substr(kNoArgument.size());
    directive.remove_suffix(1);
  } else if (message.starts_with(kInvalidHead) && message.ends_with(kInvalidTail) &&
             message.size() >= kInvalidHead.size() + kInvalidTail.size()) {
    directive = std::string_view(message).substr(kInvalidHead.size());
    directive.remove_suffix(kInvalidTail.size());
  } else {
    Broken("unexpected conversion message " + Printable(message));
  }
  Require(!directive.empty() && directive.front() == '%' &&
              directive.size() <= kMaxDirectiveTextInMessage &&
              templateText.find(directive) != std::string_view::npos,
          "the message names " + Printable(directive) + ", no directive of the template");
}

LocaleNumberSettings ReadSettings(ByteReader& in) {
  LocaleNumberSettings settings;
  settings.thousandSeparator = static_cast<char>(in.Byte());
  settings.decimalSeparator = static_cast<char>(in.Byte());
  settings.currencyFormat = in.Byte();
  settings.negativeCurrencyFormat = in.Byte();
  settings.currencyDecimals = in.Byte();
  const std::size_t currencyLength = in.Byte() % (kMaxCurrencyLength + 1);
  for (std::size_t i = 0; i < currencyLength; ++i)
    settings.currencyString += static_cast<char>(in.Byte());
  return settings;
}

// Integers are mostly small: a width or index taken from an argument ("*") of millions makes
// lines of megabytes and slows the search down.  The full range is there when asked for.
std::int32_t ReadInteger(ByteReader& in, bool fullRange) {
  const auto value = in.Value<std::int32_t>();
  return fullRange ? value : value % 65536;
}

Extended ReadExtended(ByteReader& in) {
  // Any 80-bit pattern: zeros, subnormals, unnormals, infinities and not-a-numbers included.
  std::array<std::uint8_t, sizeof(Extended)> bytes{};
  in.Bytes(bytes.data(), kExtendedBytes);
  Extended value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// One integer directive made from the first input bytes, and the text the d, u and x rules
// give for it, written out plainly: digits (decimal of the signed value, decimal or upper-case
// hexadecimal of the 32-bit pattern), "0" filling up to a precision of at most 16, the sign in
// front of the filling, then spaces up to the width on the side the "-" flag says.
void CheckIntegerDirective(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const std::uint8_t form = in.Byte();
  const std::uint8_t widthByte = in.Byte();
  const std::uint8_t precisionByte = in.Byte();
  const auto value = in.Value<std::int32_t>();

  static constexpr char kLetters[] = {'d', 'u', 'x', 'D', 'U', 'X'};
  const char letter = kLetters[form % 6];
  const bool leftJustify = (form & 0x08) != 0;
  const bool withPrecision = (form & 0x10) != 0;
  const unsigned width = widthByte % 40;
  const unsigned precision = precisionByte % 24;

  std::string directive = "%";
  if ((form & 0x20) != 0) directive += "0:";
  if (leftJustify) directive += '-';
  if (width != 0 || (form & 0x40) != 0) directive += std::to_string(width);
  if (withPrecision) directive += "." + std::to_string(precision);
  directive += letter;

  const auto pattern = static_cast<std::uint32_t>(value);
  std::string digits;
  std::string sign;
  if (letter == 'x' || letter == 'X') {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::uint32_t rest = pattern; digits.empty() || rest != 0; rest /= 16) {
      digits.insert(digits.begin(), kHex[rest % 16]);
    }
  } else if (letter == 'u' || letter == 'U') {
    digits = std::to_string(pattern);
  } else {
    digits = std::to_string(value < 0 ? -std::int64_t{value} : std::int64_t{value});
    if (value < 0) sign = "-";
  }
  if (withPrecision && precision <= 16 && digits.size() < precision) {
    digits.insert(0, precision - digits.size(), '0');
  }
  std::string expected = sign + digits;
  if (expected.size() < width) {
    expected.insert(leftJustify ? expected.end() : expected.begin(), width - expected.size(), ' ');
  }

  const TemplateArgument argument = TemplateArgument::Integer(value);
  const LineTemplate line(directive);
  const Outcome outcome = Run(
      [&](std::string& out) {
        line.AppendTo(out, {&argument, 1}, LocaleNumberSettings{});
      },
      "");
  Require(outcome == Outcome{false, expected}, directive + " of " + std::to_string(value) +
                                                   " gave " + Show(outcome) + ", the rules say " +
                                                   Printable(expected));
}

// The row writer against the general formatter: a row value, a run of pixels of the skipped
// colour that only moves the column on (so that its digits carry past 9, 99, 999, ...), then
// a few pixels of colours from the input, each line followed by CR LF.  The output buffer
// has exactly the room the writer asks for, so that AddressSanitizer sees any write past it.
void CheckRowWriter(const LineTemplate& line, const LocaleNumberSettings& settings,
                    std::int32_t row, ByteReader& in) {
  static constexpr std::string_view kLineEnd = "\r\n";
  PixelLineFormatter formatter(line, settings, kLineEnd);
  if (!formatter.IsFast()) return;
  row &= 0x7FFFFFFF;
  const PixelColor skip{in.Byte(), in.Byte(), in.Byte()};
  const std::size_t skipped = in.Value<std::uint16_t>();  // the first column written
  const std::size_t count = 1 + in.Byte() % 16;
  std::vector<std::uint8_t> rgb(3 * count);
  for (std::uint8_t& channel : rgb) channel = in.Byte();

  std::string expected;
  const TemplateArgument noPixel = TemplateArgument::Integer(0);
  std::array<TemplateArgument, 5> arguments = {noPixel, TemplateArgument::Integer(row), noPixel,
                                               noPixel, noPixel};
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* pixel = &rgb[3 * i];
    if (PixelColor{pixel[0], pixel[1], pixel[2]} == skip) continue;
    arguments[0] = TemplateArgument::Integer(static_cast<std::int32_t>(skipped + i));
    for (std::size_t c = 0; c < 3; ++c) {
      arguments[2 + c] = TemplateArgument::Floating(PixelLineFormatter::ChannelFraction(pixel[c]));
    }
    try {
      line.AppendTo(expected, arguments, settings);
    } catch (const Failure&) {
      return;  // a line the general formatter refuses: not one the row writer is asked for
    }
    expected += kLineEnd;
  }

  // The skipped pixels go in chunks as long as the written ones, so one buffer serves both.
  PixelRowWriter writer(formatter);
  writer.BeginRow(row);
  std::vector<std::uint8_t> skippedPixels(3 * count);
  for (std::size_t i = 0; i < skippedPixels.size(); i += 3) {
    skippedPixels[i] = skip.red;
    skippedPixels[i + 1] = skip.green;
    skippedPixels[i + 2] = skip.blue;
  }
  const std::size_t room = count * formatter.LongestLine() + PixelLineFormatter::kCopyBlock;
  const std::unique_ptr<char[]> buffer(new char[room]);
  for (std::size_t done = 0; done < skipped; done += count) {
    const char* end = writer.WriteLines(buffer.get(), skippedPixels.data(),
                                        std::min(count, skipped - done), skip);
    Require(end == buffer.get(), "pixels of the skipped colour gave lines");
  }
  const char* end = writer.WriteLines(buffer.get(), rgb.data(), count, skip);
  const std::string written(buffer.get(), static_cast<std::size_t>(end - buffer.get()));
  Require(written == expected, "the row writer gave " + Printable(written) +
                                   ", the general formatter " + Printable(expected));
}

}  // namespace

void CheckTemplateInput(const std::uint8_t* data, std::size_t size) {
  CheckIntegerDirective(data, size);
  ByteReader in(data, size);
  const std::uint8_t shape = in.Byte();
  const bool pixelArguments = (shape & 0x80) != 0;
  const bool fullRange = (shape & 0x40) != 0;
  const LocaleNumberSettings settings = ReadSettings(in);

  std::vector<TemplateArgument> arguments;
  std::int32_t column = 0;
  std::int32_t row = 0;
  std::array<std::uint8_t, 3> channels{};
  if (pixelArguments) {
    column = ReadInteger(in, fullRange);
    row = ReadInteger(in, fullRange);
    for (std::uint8_t& channel : channels) channel = in.Byte();
    arguments.push_back(TemplateArgument::Integer(column));
    arguments.push_back(TemplateArgument::Integer(row));
    for (const std::uint8_t channel : channels) {
      const Extended fraction = PixelLineFormatter::ChannelFraction(channel);
      Require(fraction == static_cast<Extended>(channel) / static_cast<Extended>(255),
              "channel fraction of " + std::to_string(channel) + " is not k / 255");
      arguments.push_back(TemplateArgument::Floating(fraction));
    }
  } else {
    const std::size_t count = shape % (kMaxArguments + 1);
    for (std::size_t i = 0; i < count; ++i) {
      if ((in.Byte() & 1) != 0) {
        arguments.push_back(TemplateArgument::Floating(ReadExtended(in)));
      } else {
        arguments.push_back(TemplateArgument::Integer(ReadInteger(in, fullRange)));
      }
    }
  }
  const std::string_view templateText = in.Rest();
  const std::string_view prefix = "line so far;";

  const LineTemplate line(templateText);
  const auto general = [&](std::string& out) { line.AppendTo(out, arguments, settings); };
  const Outcome outcome = Run(general, prefix);
  RequireWellFormedFailure(outcome, templateText);
  if (!outcome.failed) {
    Require(outcome.text.size() <= kMaxLineLength, "a line longer than the line limit");
  }
  if (templateText.find('%') == std::string_view::npos) {
    Require(outcome == Outcome{false, std::string(templateText)},
            "a template without directives gave " + Show(outcome));
  }

  const Outcome again = Run(general, "");
  Require(again == outcome, "the same call gave " + Show(outcome) + ", then " + Show(again));

  const Outcome oneShot =
      Run([&](std::string& out) { out += FormatTemplate(templateText, arguments, settings); }, "");
  Require(oneShot == outcome,
          "FormatTemplate gave " + Show(oneShot) + ", LineTemplate " + Show(outcome));

  if (pixelArguments) {
    const PixelLineFormatter formatter(line, settings);
    const Outcome fast = Run(
        [&](std::string& out) {
          formatter.AppendTo(out, column, row, channels[0], channels[1], channels[2]);
        },
        prefix);
    Require(fast == outcome, std::string("the pixel line formatter (") +
                                 (formatter.IsFast() ? "fast" : "fallback") + ") gave " +
                                 Show(fast) + ", the general formatter " + Show(outcome));
    CheckRowWriter(line, settings, row, in);
  }
}

}  // namespace mozaikator::fuzz
