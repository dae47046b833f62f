// The number of formatting threads of the band scan, for the tests: the script's bytes must
// not depend on it.
#pragma once

#include <cstddef>

namespace mozaikator {

// How many threads make the lines of a band scan besides the one that writes them: as many as
// the processors the process may run on, up to the most that still make it faster, unless
// forced; 0 (on one processor): the writing thread makes them itself.
std::size_t FormattingThreads();
// From now on `count` threads (0: the writing thread alone), and as the processors say again.
void ForceFormattingThreads(std::size_t count);
void FormattingThreadsByProcessors();

}  // namespace mozaikator
