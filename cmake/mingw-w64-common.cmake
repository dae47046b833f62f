# Shared part of the MinGW-w64 cross toolchain files: the including file sets
# MOZAIKATOR_MINGW_PREFIX (the compiler's target triple) and MOZAIKATOR_WINE_NAMES (the Wine
# loaders that can run programs of that target).
set(CMAKE_SYSTEM_NAME Windows)

# The posix-threads flavour of the compiler has the complete C++ thread library; it is
# linked in statically like the rest of the run-time.
find_program(CMAKE_CXX_COMPILER NAMES ${MOZAIKATOR_MINGW_PREFIX}-g++-posix ${MOZAIKATOR_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${MOZAIKATOR_MINGW_PREFIX}-gcc-posix ${MOZAIKATOR_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${MOZAIKATOR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MOZAIKATOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs of the compiler's run-time beside the program: everything is in the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and the end-to-end runs of Mozaikator.exe) are started through Wine.
find_program(MOZAIKATOR_WINE NAMES ${MOZAIKATOR_WINE_NAMES} PATHS /usr/lib/wine NO_CACHE)
if(MOZAIKATOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOZAIKATOR_WINE})
endif()

# GoogleTest is built from Debian's sources with the cross compiler (see wine-gtest/).
if(NOT DEFINED GTest_DIR)
  set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/wine-gtest CACHE PATH "GoogleTest for the cross build")
endif()
# Test lists are asked from the test programs when ctest runs, not at build time, so that
# building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GCC 12's std::string inlining raises false -Wrestrict alarms on this target (GCC bug 105651).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
