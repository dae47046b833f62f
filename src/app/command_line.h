// Taking the picture path from the command line.
#pragma once

#include <string>
#include <string_view>

#include "app/paths.h"

namespace mozaikator {

// Extracts one argument of a single command-line string, starting at `position` and leaving
// it behind the argument.  Blanks and control characters (0x01..0x20) and empty quoted pairs
// in front are passed over; the argument then runs to the next such byte outside double
// quotes.  The quotes are dropped and the parts inside and outside them joined; a backslash is
// an ordinary character.  A zero byte ends the string.
std::string ExtractArgument(std::string_view commandLine, std::size_t& position,
                            LeadBytePredicate isLeadByte = nullptr);

// The first argument after the program's own name; empty when there is none.
std::string FirstArgument(std::string_view commandLine, LeadBytePredicate isLeadByte = nullptr);

// The picture path of this run: the first argument of the process's command line where the
// system hands it over as one string, otherwise the first argument as delivered.  Empty
// means "no argument".
std::string PictureArgument(int argc, const char* const* argv);

}  // namespace mozaikator
