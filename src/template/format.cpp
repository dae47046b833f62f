#include "template/format.h"

#include <algorithm>
#include <new>

#include "platform/failure.h"
#include "template/directive_text.h"
#include "template/locale_settings.h"

namespace mozaikator {

namespace {

// Failure messages show the directive's text cut to this many characters.
constexpr std::size_t kMaxDirectiveTextInMessage = 31;

char FoldLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a run of digits (accumulated modulo 2^32; no digits reads as 0) or a single "*"
// starting at `position`, and moves `position` past it.
template <typename Field>
Field ReadField(std::string_view text, std::size_t& position) {
  Field field;
  if (position < text.size() && text[position] == '*') {
    field.kind = Field::Kind::Star;
    ++position;
    return field;
  }
  field.kind = Field::Kind::Number;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
    field.number = field.number * 10u + static_cast<std::uint32_t>(text[position] - '0');
    ++position;
  }
  return field;
}

}  // namespace

LineTemplate::LineTemplate(std::string_view text) : text_(text) {
  std::size_t literalBegin = 0;
  auto closeLiteral = [&] {
    if (literals_.size() > literalBegin) {
      Operation literal;
      literal.begin = literalBegin;
      literal.length = literals_.size() - literalBegin;
      operations_.push_back(literal);
    }
    literalBegin = literals_.size();
  };

  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const std::size_t percent = text.find('%', i);
    if (percent == std::string_view::npos) {
      literals_.append(text.substr(i));
      break;
    }
    literals_.append(text.substr(i, percent - i));
    i = percent + 1;
    if (i >= size) break;  // a lone "%" at the end vanishes
    if (text[i] == '%') {
      literals_.push_back('%');
      ++i;
      continue;
    }

    // Any unfinished directive at the end of the template ends the output without error.
    Operation directive;
    directive.kind = Operation::Kind::Directive;
    directive.begin = percent;
    bool complete = false;
    for (;;) {
      bool leftJustify = false;
      if (text[i] == '-') {
        leftJustify = true;
        if (++i >= size) break;
      }
      const Field field = ReadField<Field>(text, i);
      if (i >= size) break;
      if (text[i] == ':') {
        // Only the last numeric index part and the "*" parts after it matter: a number
        // replaces the running index whatever came before.
        if (field.kind == Field::Kind::Star) {
          ++directive.indexStars;
        } else {
          directive.index = field;
          directive.indexStars = 0;
        }
        if (++i >= size) break;
        continue;
      }
      directive.leftJustify = leftJustify;
      directive.width = field;
      if (text[i] == '.') {
        if (++i >= size) break;
        directive.precision = ReadField<Field>(text, i);
        if (i >= size) break;
      }
      complete = true;
      break;
    }
    if (!complete) {
      i = size;
      break;
    }
    directive.type = FoldLetter(text[i]);
    ++i;
    directive.length = i - percent;
    hasStar_ = hasStar_ || directive.indexStars > 0 ||
               directive.width.kind == Field::Kind::Star ||
               directive.precision.kind == Field::Kind::Star;
    closeLiteral();
    operations_.push_back(directive);
  }
  closeLiteral();
}

void LineTemplate::AppendTo(std::string& out, TemplateArguments arguments) const {
  AppendTo(out, arguments, ProcessNumberSettings());
}

void LineTemplate::AppendTo(std::string& out, TemplateArguments arguments,
                            const LocaleNumberSettings& settings) const {
  const std::size_t lineStart = out.size();
  try {
    Run(out, lineStart, arguments, settings);
  } catch (const std::bad_alloc&) {
    out.resize(lineStart);
    ThrowOutOfMemory();
  } catch (...) {
    out.resize(lineStart);
    throw;
  }
}

void LineTemplate::Fail(const Operation& directive, bool noArgument) const {
  const std::string_view text =
      std::string_view(text_).substr(directive.begin,
                                     std::min(directive.length, kMaxDirectiveTextInMessage));
  std::string message = noArgument ? "No argument for format '" : "Format '";
  message.append(text);
  message.append(noArgument ? "'" : "' invalid or incompatible with argument");
  throw Failure(FailureClass::EConvertError, std::move(message));
}

void LineTemplate::Run(std::string& out, std::size_t lineStart, TemplateArguments arguments,
                       const LocaleNumberSettings& settings) const {
  const std::size_t count = arguments.size();
  auto names = [count](std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
  };
  // "*": the value of the argument at the running index (0 for a floating-point one), which
  // then moves on; past the last argument 0, and the running index stays.
  auto takeStar = [&](std::int32_t& index) -> std::int32_t {
    if (!names(index)) return 0;
    const TemplateArgument& argument = arguments[static_cast<std::size_t>(index)];
    ++index;
    return argument.kind == TemplateArgument::Kind::Integer ? argument.integer : 0;
  };

  std::int32_t running = 0;
  for (const Operation& operation : operations_) {
    if (operation.kind == Operation::Kind::Literal) {
      EnsureLineRoom(out, lineStart, operation.length);
      out.append(literals_, operation.begin, operation.length);
      continue;
    }
    std::int32_t index = operation.index.kind == Field::Kind::Number
                             ? static_cast<std::int32_t>(operation.index.number)
                             : running;
    for (std::uint32_t star = 0; star < operation.indexStars; ++star) {
      const std::int32_t value = takeStar(index);
      index = value;
    }
    const std::uint32_t width = operation.width.kind == Field::Kind::Star
                                    ? static_cast<std::uint32_t>(takeStar(index))
                                    : operation.width.number;
    std::int64_t precision = kNoPrecision;
    if (operation.precision.kind == Field::Kind::Star) {
      precision = static_cast<std::uint32_t>(takeStar(index));
    } else if (operation.precision.kind == Field::Kind::Number) {
      precision = operation.precision.number;
    }

    if (!names(index)) Fail(operation, true);
    const TemplateArgument& argument = arguments[static_cast<std::size_t>(index)];
    running = index + 1;
    if (IsIntegerLetter(operation.type) && argument.kind == TemplateArgument::Kind::Integer) {
      AppendIntegerDirective(out, lineStart, operation.type, argument.integer, precision, width,
                             operation.leftJustify);
    } else if (IsFloatingLetter(operation.type) &&
               argument.kind == TemplateArgument::Kind::Floating) {
      AppendFloatingDirective(out, lineStart, operation.type, argument.floating, precision,
                              width, operation.leftJustify, settings);
    } else {
      Fail(operation, false);
    }
  }
}

std::string FormatTemplate(std::string_view text, TemplateArguments arguments) {
  std::string line;
  LineTemplate(text).AppendTo(line, arguments);
  return line;
}

}  // namespace mozaikator
