// How many processors the process may run on.
#pragma once

#include <cstddef>

namespace mozaikator {

// The processors the system lets this process run on (its affinity: fewer than the machine
// has where it was started confined to some, as by taskset or a container's limit); at least
// 1, also where the system cannot tell.
std::size_t UsableProcessors();

}  // namespace mozaikator
