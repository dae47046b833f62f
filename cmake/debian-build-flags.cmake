# The flags Debian builds its packages with, for the program that the .deb ships: what
# `dpkg-buildflags` gives with every hardening feature on (fortified string and memory calls,
# the stack protector, format checks, RELRO with immediate binding), and source paths written
# relative to the project (-ffile-prefix-map), so that two builds of the same sources in two
# folders give the same bytes.  The optimisation level stays the build type's (-O3 for
# Release), and no debug information is added: the package's program is stripped.
#
# MOZAIKATOR_DEBIAN_FLAGS is on by default for an optimised native Linux build where
# dpkg-buildflags is at hand (package dpkg-dev), off for the sanitizer, fuzzing and cross
# builds.
include_guard(GLOBAL)

find_program(MOZAIKATOR_DPKG_BUILDFLAGS dpkg-buildflags)
set(mozaikator_debian_flags_default OFF)
if(MOZAIKATOR_DPKG_BUILDFLAGS AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$"
   AND NOT MOZAIKATOR_SANITIZE AND NOT MOZAIKATOR_FUZZ)
  set(mozaikator_debian_flags_default ON)
endif()
option(MOZAIKATOR_DEBIAN_FLAGS "Build with Debian's package build flags (dpkg-buildflags)"
       ${mozaikator_debian_flags_default})

if(MOZAIKATOR_DEBIAN_FLAGS)
  if(NOT MOZAIKATOR_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "MOZAIKATOR_DEBIAN_FLAGS needs dpkg-buildflags: install the Debian "
                        "package dpkg-dev (apt-get install -y dpkg-dev)")
  endif()
  # Asked with a clean environment, so that flags set for this shell do not leak in.
  function(mozaikator_dpkg_flags name out)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS
              --unset=LDFLAGS --unset=DEB_CFLAGS_APPEND --unset=DEB_CXXFLAGS_APPEND
              --unset=DEB_LDFLAGS_APPEND --unset=DEB_CPPFLAGS_APPEND
              DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${MOZAIKATOR_DPKG_BUILDFLAGS} --get ${name}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type's optimisation, no debug information, and the path mapping below.
    list(FILTER flags EXCLUDE REGEX "^-O[0-9sgz]?$|^-g[0-9]?$|^-f(file|debug|macro)-prefix-map=")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  mozaikator_dpkg_flags(CPPFLAGS mozaikator_cppflags)
  mozaikator_dpkg_flags(CXXFLAGS mozaikator_cxxflags)
  mozaikator_dpkg_flags(CFLAGS mozaikator_cflags)
  mozaikator_dpkg_flags(LDFLAGS mozaikator_ldflags)
  add_compile_options(${mozaikator_cppflags}
                      "$<$<COMPILE_LANGUAGE:CXX>:${mozaikator_cxxflags}>"
                      "$<$<COMPILE_LANGUAGE:C>:${mozaikator_cflags}>")
  add_link_options(${mozaikator_ldflags})
  # The build folder inside the project maps to its name, every other source path to ".";
  # of two matching prefixes the one given last counts.
  file(RELATIVE_PATH mozaikator_build_name ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  if(mozaikator_build_name MATCHES "^\\.\\.")
    set(mozaikator_build_name build)
  endif()
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=${mozaikator_build_name})
  string(JOIN " " mozaikator_flags_text ${mozaikator_cppflags} ${mozaikator_cxxflags} ${mozaikator_ldflags})
  message(STATUS "Debian build flags: ${mozaikator_flags_text} -ffile-prefix-map=...")
endif()
