# Cross build for 64-bit Windows (package g++-mingw-w64-x86-64-posix).  The program that is
# shipped is the 32-bit one (mingw-w64-i686.cmake); this build runs the same sources and
# tests under 64-bit Wine (package wine64) on machines that cannot run 32-bit programs.
# Its Extended is the same x87 80-bit type.
#   cmake -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MOZAIKATOR_MINGW_PREFIX x86_64-w64-mingw32)
set(MOZAIKATOR_WINE_NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
