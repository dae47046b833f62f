// Reading a whole file, for the tests: the program reads its files in blocks (files.h).
#pragma once

#include <cstddef>
#include <string>

namespace mozaikator {

// The whole content of the file at `path`, opened for reading only.  Fails with
// ThrowOpenFailure when it cannot be opened, and with the out-of-memory failure when the
// file is larger than `maxBytes`.  The program reads its files in blocks; this is the unit's
// seam for its tests, which check the opening and its failures through it.
std::string ReadWholeFile(const std::string& path, std::size_t maxBytes);

}  // namespace mozaikator
