/*
 * Joins the directive, uncut and unescaped, into a fixed sentence and hands `where` on unchanged,
 * so the failure carries the site the caller gave or the default argument.
 */
#include "template/template_failure.h"

#include <string>

namespace mozaikator {

Failure NoArgumentFailure(std::string_view directive, RaiseSite where) {
  return Failure(FailureClass::EConvertError,
                 "No argument for format '" + std::string(directive) + "'", where);
}

Failure IncompatibleArgumentFailure(std::string_view directive, RaiseSite where) {
  return Failure(FailureClass::EConvertError,
                 "Format '" + std::string(directive) + "' invalid or incompatible with argument",
                 where);
}

}  // namespace mozaikator
