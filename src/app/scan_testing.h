// The number of formatting threads of the band scan, for the tests: the script's bytes must
// not depend on it.
#pragma once

#include <cstddef>

namespace mozaikator {

// How many threads make the lines of a band scan: as many as the processors the process may
// run on, up to the most that still make it faster, unless forced.
std::size_t FormattingThreads();
// From now on `count` threads (0: as the processors say).
void ForceFormattingThreads(std::size_t count);

}  // namespace mozaikator
