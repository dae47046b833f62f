# GoogleTest for the cross builds (Windows, 32-bit Linux): Debian ships GoogleTest as sources
# (/usr/src/googletest), so the test framework is compiled with the cross compiler as part
# of this build.  The cross toolchain files point GTest_DIR here, and the tests' usual
# find_package(GTest) lands in this file.
if(NOT TARGET GTest::gtest)
  set(MOZAIKATOR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(NOT EXISTS ${MOZAIKATOR_GOOGLETEST_SOURCE}/CMakeLists.txt)
    set(GTest_FOUND FALSE)
    set(GTest_NOT_FOUND_MESSAGE "GoogleTest sources not found in ${MOZAIKATOR_GOOGLETEST_SOURCE} (apt-get install googletest)")
    return()
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  if(WIN32)
    # Windows' own locks instead of the pthreads emulation.
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(${MOZAIKATOR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The framework's own code is not ours to keep free of warnings.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
endif()
set(GTest_FOUND TRUE)
