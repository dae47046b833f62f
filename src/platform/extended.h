// The 80-bit extended floating-point type (64-bit significand) in which every colour fraction
// and every formatting step is computed.  Only this header names the underlying C++ type.
#pragma once

#include <limits>

namespace mozaikator {

using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "Extended must be the x87 80-bit type with a 64-bit significand");
static_assert(std::numeric_limits<Extended>::round_style == std::round_to_nearest);

}  // namespace mozaikator
