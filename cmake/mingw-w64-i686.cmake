# Cross build of the 32-bit Windows console program with Debian's MinGW-w64 toolchain
# (package g++-mingw-w64-i686):
#   cmake -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#   cmake --build build-win32 -j2          # -> build-win32/Mozaikator.exe
# The program is linked statically, so the one .exe runs on a bare Windows system.
# Tests run under 32-bit Wine (package wine32) where the machine can run 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MOZAIKATOR_MINGW_PREFIX i686-w64-mingw32)
set(MOZAIKATOR_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
