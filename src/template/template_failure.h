// Why a template's directive is refused: the messages, spelled in template_failure.cpp and
// nowhere else.  Both are Failures of class EConvertError, `directive` being the directive's
// text, already cut for the message.
#pragma once

#include <string_view>

#include "platform/failure.h"

namespace mozaikator {

// "No argument for format '<directive>'"
Failure NoArgumentFailure(std::string_view directive, RaiseSite where = RaiseSite::Here());
// "Format '<directive>' invalid or incompatible with argument"
Failure IncompatibleArgumentFailure(std::string_view directive,
                                    RaiseSite where = RaiseSite::Here());

}  // namespace mozaikator
