# Build for 32-bit x86 Linux with the host compiler in -m32 mode (package g++-multilib), the
# tests run under user-mode emulation (package qemu-user), so that a 64-bit kernel without
# 32-bit support runs them as well:
#   cmake -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake
#   cmake --build build-i686 -j2 && ctest --test-dir build-i686
# This is the code the shipped 32-bit program is made of: x87 arithmetic for every
# floating-point type, a 32-bit size_t and 32-bit pointers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# libspng compiled from Debian's source (.ci/spng-source) with the 32-bit static zlib of
# lib32z1-dev: Debian's own libspng is a 64-bit library here.
set(MOZAIKATOR_SPNG_FROM_SOURCE ON CACHE BOOL "Compile libspng from its source")
set(CMAKE_LIBRARY_PATH /usr/lib32 ${CMAKE_LIBRARY_PATH})

# Test programs, and the programs the tests start, run through the emulator.
find_program(MOZAIKATOR_QEMU_I386 NAMES qemu-i386 qemu-i386-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MOZAIKATOR_QEMU_I386})

# GoogleTest is built from Debian's sources with the same flags (see wine-gtest/).
if(NOT DEFINED GTest_DIR)
  set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/wine-gtest CACHE PATH "GoogleTest built from its sources")
endif()
# Test lists are asked from the test programs when ctest runs, not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
