// One libFuzzer entry point; MOZAIKATOR_FUZZ_CHECK names the check this target runs.  A
// broken property escapes as an exception, which the fuzzer reports as a crash together
// with the input that caused it.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mozaikator::fuzz::MOZAIKATOR_FUZZ_CHECK(data, size);
  return 0;
}
