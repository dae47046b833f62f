#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <sched.h>
#endif

#include "platform/processors.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

namespace mozaikator {

namespace {

std::size_t ProcessorsOfMachine() {
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace

#ifdef _WIN32
std::size_t UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0 || process == 0) {
    return ProcessorsOfMachine();
  }
  // The mask counts the processors of the process's group, where the machine has more.
  return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process)));
}
#else
std::size_t UsableProcessors() {
  // A fixed set holds 1024 processors; a machine with more needs a larger one.
  for (std::size_t processors = CPU_SETSIZE; processors <= (std::size_t{1} << 16);
       processors *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(processors);
    std::vector<cpu_set_t> set((bytes + sizeof(cpu_set_t) - 1) / sizeof(cpu_set_t));
    if (::sched_getaffinity(0, bytes, set.data()) == 0) {
      const int count = CPU_COUNT_S(bytes, set.data());
      return count > 0 ? static_cast<std::size_t>(count) : 1;
    }
    if (errno != EINVAL) break;
  }
  return ProcessorsOfMachine();
}
#endif

}  // namespace mozaikator
