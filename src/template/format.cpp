/*
 * Turns a template into a list of literal and directive operations once, then replays that list
 * for each argument list. The constructor gathers the copied text in one string and records ranges
 * into it, while directives keep a range of the original text for failure messages. Run walks the
 * operations in order, binds each directive to an argument through a running index, and leaves the
 * conversion to the directive text functions. AppendTo wraps Run so that a failure halfway leaves
 * no partial line. Run changes no member, so the same parsed template can be replayed for line
 * after line.
 */
#include "template/format.h"

#include <algorithm>
#include <new>

#include "template/template_failure.h"
#include "template/directive_text.h"
#include "template/locale_settings.h"
#include "template/format_testing.h"

namespace mozaikator {

namespace {

// Failure messages show the directive's text cut to this many characters.
constexpr std::size_t kMaxDirectiveTextInMessage = 31;

// Folds ASCII letters only, so the result does not depend on the C locale; other characters pass
// through unchanged.
char FoldLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a run of digits (accumulated modulo 2^32; no digits reads as 0) or a single "*"
// starting at `position`, and moves `position` past it.
DirectiveField ReadField(std::string_view text, std::size_t& position) {
  // The result is kNumber or kStar, even when nothing was read. kNone therefore marks a place that
  // was not parsed at all: "%f" has no precision, while "%.f" has precision 0.
  DirectiveField field;
  if (position < text.size() && text[position] == '*') {
    field.kind = DirectiveField::Kind::kStar;
    ++position;
    return field;
  }
  field.kind = DirectiveField::Kind::kNumber;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
    // Unsigned arithmetic makes the wrap well defined: "4294967297" reads as 1.
    field.number = field.number * 10u + static_cast<std::uint32_t>(text[position] - '0');
    ++position;
  }
  return field;
}

}  // namespace

LineTemplate::LineTemplate(std::string_view text) : text_(text) {
  std::size_t literalBegin = 0;
  // Turns whatever was added to literals_ since the last call into one operation, and adds nothing
  // for an empty run, as between two adjacent directives.
  auto closeLiteral = [&] {
    if (literals_.size() > literalBegin) {
      TemplateOperation literal;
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
      // The open literal goes on, so "a%%b" becomes a single literal "a%b" of length 3.
      literals_.push_back('%');
      ++i;
      continue;
    }

    // Any unfinished directive at the end of the template ends the output without error.
    TemplateOperation directive;
    directive.kind = TemplateOperation::Kind::kDirective;
    directive.begin = percent;
    bool complete = false;
    // Each pass reads one optional "-" and one field, and the character after the field decides
    // what the field was. In "%1:-8.3f" the first pass sees ":" and takes 1 as the index; the
    // second takes "-" and 8 as the width, then 3 as the precision, and stops at "f".
    for (;;) {
      // Reset on each pass, so a "-" in front of an index part has no effect: "%-1:5d" is
      // right-justified.
      bool leftJustify = false;
      if (text[i] == '-') {
        leftJustify = true;
        if (++i >= size) break;
      }
      const DirectiveField field = ReadField(text, i);
      if (i >= size) break;
      if (text[i] == ':') {
        // Only the last numeric index part and the "*" parts after it matter: a number
        // replaces the running index whatever came before.
        if (field.kind == DirectiveField::Kind::kStar) {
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
        directive.precision = ReadField(text, i);
        if (i >= size) break;
      }
      complete = true;
      break;
    }
    // Leaves the parsing loop without storing the directive; text before it is still closed below,
    // so "ab%5" gives "ab".
    if (!complete) break;
    // The letter is not checked here. An unknown one is stored like the others and fails only when
    // Run reaches it.
    directive.type = FoldLetter(text[i]);
    ++i;
    directive.length = i - percent;
    hasStar_ = hasStar_ || directive.indexStars > 0 ||
               directive.width.kind == DirectiveField::Kind::kStar ||
               directive.precision.kind == DirectiveField::Kind::kStar;
    // Must come before the directive is pushed, or the text in front of it would be output after
    // it.
    closeLiteral();
    operations_.push_back(directive);
  }
  closeLiteral();
}

void LineTemplate::AppendTo(std::string& out, TemplateArguments arguments,
                            const LocaleNumberSettings& settings) const {
  const std::size_t lineStart = out.size();
  try {
    Run(out, lineStart, arguments, settings);
  } catch (...) {
    // Shrinking needs no allocation, so the rollback cannot itself run out of memory.
    out.resize(lineStart);
    throw;
  }
}

void LineTemplate::Fail(const TemplateOperation& directive, bool noArgument) const {
  const std::string_view text = DirectiveText(directive).substr(0, kMaxDirectiveTextInMessage);
  throw noArgument ? NoArgumentFailure(text) : IncompatibleArgumentFailure(text);
}

void LineTemplate::Run(std::string& out, std::size_t lineStart, TemplateArguments arguments,
                       const LocaleNumberSettings& settings) const {
  const std::size_t count = arguments.size();
  // Indexes of 2^31 and above arrive here as negative numbers, since the binding casts them to
  // signed; they name no argument.
  auto names = [count](std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
  };
  // "*": the value of the argument at the running index (0 for a floating-point one), which
  // then moves on; past the last argument 0, and the running index stays.
  auto takeStar = [&](std::int32_t& index) -> std::int32_t {
    if (!names(index)) return 0;
    const TemplateArgument& argument = arguments[static_cast<std::size_t>(index)];
    ++index;
    return argument.kind == TemplateArgument::Kind::kInteger ? argument.integer : 0;
  };

  std::int32_t running = 0;
  for (const TemplateOperation& operation : operations_) {
    if (operation.kind == TemplateOperation::Kind::kLiteral) {
      // Checked before the append, so an oversized line fails without first being allocated.
      EnsureLineRoom(out, lineStart, operation.length);
      out.append(LiteralText(operation));
      continue;
    }
    const DirectiveBinding binding = BindDirective(operation, running, takeStar);
    if (!names(binding.index)) Fail(operation, true);
    const TemplateArgument& argument = arguments[static_cast<std::size_t>(binding.index)];
    // An explicit index also moves the running one: "%1:d %d" takes arguments 1 and 2.
    running = binding.index + 1;
    if (IsIntegerLetter(operation.type) && argument.kind == TemplateArgument::Kind::kInteger) {
      AppendIntegerDirective(out, lineStart, operation.type, argument.integer, binding.precision,
                             binding.width, operation.leftJustify);
    } else if (IsFloatingLetter(operation.type) &&
               argument.kind == TemplateArgument::Kind::kFloating) {
      AppendFloatingDirective(out, lineStart, operation.type, argument.floating, binding.precision,
                              binding.width, operation.leftJustify, settings);
    } else {
      // Reached by an unknown letter and by a mismatch of letter and argument kind; integers are
      // not converted for floating-point letters, nor the reverse.
      Fail(operation, false);
    }
  }
}

std::string FormatTemplate(std::string_view text, TemplateArguments arguments,
                           const LocaleNumberSettings& settings) {
  std::string line;
  LineTemplate(text).AppendTo(line, arguments, settings);
  return line;
}

}  // namespace mozaikator
