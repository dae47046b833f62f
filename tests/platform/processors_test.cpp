#include "platform/processors.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <sched.h>
#endif

#include <bit>
#include <cstdint>

namespace mozaikator {
namespace {

#ifdef _WIN32
// The processors of the process's affinity mask, one of them alone, and the whole mask again.
TEST(UsableProcessors, AreThoseTheProcessMayRunOn) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_NE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system), 0);
  EXPECT_EQ(UsableProcessors(),
            static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process))));
  const DWORD_PTR one = process & (~process + 1);
  ASSERT_NE(::SetProcessAffinityMask(::GetCurrentProcess(), one), 0);
  EXPECT_EQ(UsableProcessors(), 1u);
  ASSERT_NE(::SetProcessAffinityMask(::GetCurrentProcess(), process), 0);
}
#else
// The processors of the affinity, one of them alone, and the whole affinity again (the call
// asks for the calling thread's, which the process's other threads take at their start).
TEST(UsableProcessors, AreThoseTheProcessMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableProcessors(), static_cast<std::size_t>(CPU_COUNT(&all)));
  std::size_t first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableProcessors(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableProcessors(), static_cast<std::size_t>(CPU_COUNT(&all)));
}
#endif

}  // namespace
}  // namespace mozaikator
