# The libraries the program and its tests are built with: one target for each, chosen here,
# and one configure line each that says what was chosen ("-- Dependency ...").
#
#   mozaikator::spng     PNG decoding: libspng (Debian's libspng-dev), or libspng compiled from
#                        its source with zlib's or Intel ISA-L's inflate (below)
#   mozaikator::jpeg     JPEG decoding: libjpeg-turbo (libjpeg62-turbo-dev), where MOZAIKATOR_JPEG
#   mozaikator::gif      GIF decoding: giflib (libgif-dev), where MOZAIKATOR_GIF
#   mozaikator::webp, mozaikator::webpdemux
#                        WebP decoding: libwebp (libwebp-dev), where MOZAIKATOR_WEBP
#   mozaikator::heif     HEIC and AVIF decoding: libheif (libheif-dev), where MOZAIKATOR_HEIF
#                        (64-bit Linux only)
#   mozaikator::tiff     TIFF decoding: libtiff (libtiff-dev), where MOZAIKATOR_TIFF
#   GTest::gtest         the tests (MOZAIKATOR_TESTS): GoogleTest (libgtest-dev; the cross
#                        builds compile Debian's googletest sources, see wine-gtest/)
#   benchmark::benchmark the benchmarks (MOZAIKATOR_BENCH): Google Benchmark (libbenchmark-dev)
#
# A library that is missing ends the configure step with a message naming the Debian package
# that brings it.  Libraries that ship a pkg-config file are found through pkg-config.  A new
# system library is one more entry, for instance
#   mozaikator_system_library(jpeg WHAT libjpeg-turbo PKG_CONFIG libturbojpeg DEBIAN libturbojpeg0-dev)
# which gives the target mozaikator::jpeg (and MOZAIKATOR_JPEG_VERSION).
include_guard(GLOBAL)

# Stops the configure step: WHAT is missing, and the Debian package PACKAGE brings it.
function(mozaikator_missing what package)
  message(FATAL_ERROR "${what} not found: install the Debian package ${package} "
                      "(apt-get install -y ${package})${ARGN}")
endfunction()

# States the choice made for one dependency (the text may come in several parts).
function(mozaikator_chosen name)
  string(JOIN "" text ${ARGN})
  message(STATUS "Dependency ${name}: ${text}")
endfunction()

# The target mozaikator::NAME: the libraries (targets or files) LIBRARIES, with the headers
# in INCLUDES.
function(mozaikator_dependency name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;INCLUDES")
  add_library(mozaikator_dependency_${name} INTERFACE)
  target_link_libraries(mozaikator_dependency_${name} INTERFACE ${arg_LIBRARIES})
  target_include_directories(mozaikator_dependency_${name} INTERFACE ${arg_INCLUDES})
  add_library(mozaikator::${name} ALIAS mozaikator_dependency_${name})
endfunction()

# mozaikator_system_library(NAME WHAT text PKG_CONFIG module DEBIAN package [OPTIONAL])
# A system library found through pkg-config, as the imported target mozaikator_pc_NAME; its
# version in MOZAIKATOR_<NAME>_VERSION.  Unless OPTIONAL, one that is missing stops the
# configure step; with OPTIONAL, MOZAIKATOR_<NAME>_FOUND says whether it was found.
function(mozaikator_system_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OPTIONAL" "WHAT;PKG_CONFIG;DEBIAN" "")
  string(TOUPPER ${name} upper)
  set(MOZAIKATOR_${upper}_FOUND FALSE PARENT_SCOPE)
  if(NOT PKG_CONFIG_FOUND)
    find_package(PkgConfig QUIET)
  endif()
  if(NOT PKG_CONFIG_FOUND)
    if(arg_OPTIONAL)
      return()
    endif()
    mozaikator_missing(pkg-config pkg-config ", which finds ${arg_WHAT} (${arg_DEBIAN})")
  endif()
  if(NOT TARGET PkgConfig::mozaikator_pc_${name})
    pkg_check_modules(mozaikator_pc_${name} QUIET IMPORTED_TARGET GLOBAL ${arg_PKG_CONFIG})
  endif()
  if(NOT TARGET PkgConfig::mozaikator_pc_${name})
    if(arg_OPTIONAL)
      return()
    endif()
    mozaikator_missing(${arg_WHAT} ${arg_DEBIAN})
  endif()
  set(MOZAIKATOR_${upper}_FOUND TRUE PARENT_SCOPE)
  set(MOZAIKATOR_${upper}_VERSION ${mozaikator_pc_${name}_VERSION} PARENT_SCOPE)
  if(NOT TARGET mozaikator::${name})
    mozaikator_dependency(${name} LIBRARIES PkgConfig::mozaikator_pc_${name})
  endif()
endfunction()

# mozaikator_late_library(NAME SONAME soname WHAT text PKG_CONFIG module DEBIAN package)
# A system library found through pkg-config that the program is not linked with: its reader
# loads it by its soname when a picture needs it (src/bitmap/late_library.h).  mozaikator::NAME
# brings its headers, and MOZAIKATOR_LIB<NAME>_SONAME (a cache setting) tells the code the
# soname; its version in MOZAIKATOR_<NAME>_VERSION.
function(mozaikator_late_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SONAME;WHAT;PKG_CONFIG;DEBIAN" "")
  string(TOUPPER ${name} upper)
  mozaikator_system_library(${name}_linked WHAT ${arg_WHAT} PKG_CONFIG ${arg_PKG_CONFIG}
                            DEBIAN ${arg_DEBIAN})
  set(MOZAIKATOR_${upper}_VERSION ${MOZAIKATOR_${upper}_LINKED_VERSION} PARENT_SCOPE)
  set(MOZAIKATOR_LIB${upper}_SONAME ${arg_SONAME} CACHE STRING
      "The soname lib${name} is loaded by")
  add_library(mozaikator_dependency_${name} INTERFACE)
  target_include_directories(mozaikator_dependency_${name} INTERFACE
                             ${mozaikator_pc_${name}_linked_INCLUDE_DIRS})
  target_compile_definitions(mozaikator_dependency_${name} INTERFACE
                             "MOZAIKATOR_LIB${upper}_SONAME=\"${MOZAIKATOR_LIB${upper}_SONAME}\"")
  add_library(mozaikator::${name} ALIAS mozaikator_dependency_${name})
endfunction()

# Notes a library compiled into the program, whose licence and notices every package must
# carry (cmake/licences.cmake): SOURCE its unpacked Debian source package (with its
# debian/copyright), or DEBIAN the installed Debian package that brings its static library.
function(mozaikator_compiled_in name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;DEBIAN" "")
  set_property(GLOBAL APPEND PROPERTY MOZAIKATOR_COMPILED_IN ${name})
  set_property(GLOBAL PROPERTY MOZAIKATOR_COMPILED_IN_${name}_SOURCE "${arg_SOURCE}")
  set_property(GLOBAL PROPERTY MOZAIKATOR_COMPILED_IN_${name}_DEBIAN "${arg_DEBIAN}")
endfunction()

# The Debian version .ci/debian-source wrote beside an unpacked source, in VARIABLE.
function(mozaikator_debian_version variable folder)
  set(version "")
  if(EXISTS "${folder}/.debian-version")
    file(STRINGS "${folder}/.debian-version" version LIMIT_COUNT 1)
  endif()
  set(${variable} "${version}" PARENT_SCOPE)
endfunction()

# A library built from its source by its own CMake build, with this build's compilers (the
# toolchain file handed on), optimised and position-independent (the 32-bit Linux program is
# a PIE, and libjpeg-turbo's 32-bit assembly needs to know it); only TARGETS are built.  Its
# build folder is ${NAME}_BINARY_DIR (made now, so that imported targets may name it).
function(mozaikator_external_library name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "TARGETS;ARGS;PRODUCTS")
  include(ExternalProject)
  set(binary ${CMAKE_BINARY_DIR}/deps/${name})
  file(MAKE_DIRECTORY ${binary})
  set(toolchain "")
  if(CMAKE_TOOLCHAIN_FILE)
    # Given relative, the toolchain file is the build folder's or else the source tree's.
    set(file ${CMAKE_TOOLCHAIN_FILE})
    if(NOT IS_ABSOLUTE "${file}")
      if(EXISTS "${CMAKE_BINARY_DIR}/${file}")
        set(file ${CMAKE_BINARY_DIR}/${file})
      else()
        set(file ${PROJECT_SOURCE_DIR}/${file})
      endif()
    endif()
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${file})
  endif()
  set(build_targets "")
  foreach(target ${arg_TARGETS})
    list(APPEND build_targets --target ${target})
  endforeach()
  list(TRANSFORM arg_PRODUCTS PREPEND ${binary}/)
  ExternalProject_Add(mozaikator_build_${name}
    SOURCE_DIR ${source}
    BINARY_DIR ${binary}
    # A list in ARGS is given with "|" between its items.
    LIST_SEPARATOR |
    CMAKE_ARGS ${toolchain} -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
               -DCMAKE_POSITION_INDEPENDENT_CODE=ON
               # Never installed; set, since some pick a Windows drive as their default.
               -DCMAKE_INSTALL_PREFIX=${binary}/unused-install ${arg_ARGS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${binary} ${build_targets}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${arg_PRODUCTS}
    # Its configure and build lines only when they fail.
    LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)
  set(${name}_BINARY_DIR ${binary} PARENT_SCOPE)
endfunction()

# The target mozaikator::NAME for the static library FILE that mozaikator_build_BUILD makes,
# with its headers in INCLUDES and the libraries it needs in LINKS.
function(mozaikator_built_dependency name file build)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "INCLUDES;LINKS")
  add_library(mozaikator_built_${name} STATIC IMPORTED)
  set_target_properties(mozaikator_built_${name} PROPERTIES IMPORTED_LOCATION ${file})
  add_dependencies(mozaikator_built_${name} mozaikator_build_${build})
  mozaikator_dependency(${name} LIBRARIES mozaikator_built_${name} ${arg_LINKS}
                        INCLUDES ${arg_INCLUDES})
endfunction()

set(mozaikator_x86_64 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(mozaikator_x86_64 ON)
endif()

# ---- PNG: libspng ------------------------------------------------------------------------
# On Linux the system's shared libspng is used (Debian: libspng-dev, found through
# pkg-config).  The Windows program stays one static .exe, so there libspng is compiled from
# its source, Debian's source package of the same version (.ci/spng-source fetches it), and
# linked with MinGW's static zlib.  The 32-bit Linux build, for which Debian's 64-bit library
# does not do, compiles it the same way against the 32-bit static zlib (lib32z1-dev).
#
# On x86-64 Linux, where Intel ISA-L (libisal-dev) and libspng's source are both at hand,
# libspng is compiled from its source with its inflate calls going to src/bitmap/
# png_inflate.cpp, which inflates with ISA-L (in little over half zlib's time); the rest of
# zlib it takes from the system's shared zlib.  MOZAIKATOR_PNG_ISAL: AUTO (that choice, made
# again at each configure), ON (fail without them) or OFF (as elsewhere).
set(MOZAIKATOR_SPNG_SOURCE ${PROJECT_SOURCE_DIR}/.deps/libspng CACHE PATH
    "Unpacked source of libspng, where bash .ci/spng-source puts it")
option(MOZAIKATOR_SPNG_FROM_SOURCE "Compile libspng from its source (.ci/spng-source)" ${WIN32})
set(MOZAIKATOR_PNG_ISAL AUTO CACHE STRING "Inflate PNG image data with Intel ISA-L (AUTO, ON, OFF)")
set_property(CACHE MOZAIKATOR_PNG_ISAL PROPERTY STRINGS AUTO ON OFF)

set(mozaikator_spng_source_found OFF)
if(EXISTS "${MOZAIKATOR_SPNG_SOURCE}/spng/spng.c")
  set(mozaikator_spng_source_found ON)
endif()

set(MOZAIKATOR_PNG_WITH_ISAL OFF)
if(MOZAIKATOR_PNG_ISAL AND NOT WIN32 AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND mozaikator_x86_64)
  if(MOZAIKATOR_PNG_ISAL STREQUAL "ON")
    if(NOT mozaikator_spng_source_found)
      message(FATAL_ERROR "MOZAIKATOR_PNG_ISAL=ON needs libspng's source in "
                          "${MOZAIKATOR_SPNG_SOURCE}: run bash .ci/spng-source first")
    endif()
    mozaikator_system_library(isal WHAT "Intel ISA-L" PKG_CONFIG libisal DEBIAN libisal-dev)
  elseif(mozaikator_spng_source_found)
    mozaikator_system_library(isal WHAT "Intel ISA-L" PKG_CONFIG libisal DEBIAN libisal-dev OPTIONAL)
  endif()
  if(MOZAIKATOR_ISAL_FOUND)
    set(MOZAIKATOR_PNG_WITH_ISAL ON)
  endif()
elseif(MOZAIKATOR_PNG_ISAL STREQUAL "ON")
  message(FATAL_ERROR "MOZAIKATOR_PNG_ISAL=ON needs x86-64 Linux")
endif()

if(MOZAIKATOR_PNG_WITH_ISAL OR MOZAIKATOR_SPNG_FROM_SOURCE)
  if(NOT mozaikator_spng_source_found)
    message(FATAL_ERROR "This build compiles libspng from its source, which is not in "
                        "${MOZAIKATOR_SPNG_SOURCE}: run bash .ci/spng-source first")
  endif()
  mozaikator_debian_version(mozaikator_spng_version ${MOZAIKATOR_SPNG_SOURCE})
  enable_language(C)
  add_library(mozaikator_spng STATIC ${MOZAIKATOR_SPNG_SOURCE}/spng/spng.c)
  target_compile_definitions(mozaikator_spng PUBLIC SPNG_STATIC)
  # On x86-64 libspng undoes the filters of 3- and 4-byte pixels with SSE2, which every
  # x86-64 processor has: Paeth-filtered rows, common in photographs, in less than half the
  # time of its plain loops.  Elsewhere, as Debian builds it, no architecture-specific code:
  # a 32-bit x86 program may meet a processor without SSE2.
  if(NOT mozaikator_x86_64)
    target_compile_definitions(mozaikator_spng PRIVATE SPNG_DISABLE_OPT=1)
  endif()
  target_include_directories(mozaikator_spng PUBLIC ${MOZAIKATOR_SPNG_SOURCE}/spng)
  set_target_properties(mozaikator_spng PROPERTIES C_STANDARD 99)
  # Not our code: its warnings are the library's business.
  target_compile_options(mozaikator_spng PRIVATE -w)
  set(mozaikator_spng_text "libspng ${mozaikator_spng_version} compiled from ${MOZAIKATOR_SPNG_SOURCE}")
  mozaikator_compiled_in(libspng SOURCE ${MOZAIKATOR_SPNG_SOURCE})

  if(MOZAIKATOR_PNG_WITH_ISAL)
    mozaikator_system_library(zlib WHAT zlib PKG_CONFIG zlib DEBIAN zlib1g-dev)
    add_library(mozaikator_png_inflate STATIC ${PROJECT_SOURCE_DIR}/src/bitmap/png_inflate.cpp)
    target_include_directories(mozaikator_png_inflate PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(mozaikator_png_inflate PUBLIC mozaikator::zlib mozaikator::isal)
    # Only libspng's own calls are renamed: everything else keeps zlib's inflate and crc32.
    target_compile_definitions(mozaikator_spng PRIVATE
      inflateInit2_=mozaikator_inflateInit2_ inflate=mozaikator_inflate
      inflateEnd=mozaikator_inflateEnd inflateValidate=mozaikator_inflateValidate
      crc32=mozaikator_crc32)
    target_link_libraries(mozaikator_spng PUBLIC mozaikator_png_inflate)
    mozaikator_chosen(spng "${mozaikator_spng_text}, PNG image data inflated by Intel ISA-L "
                           "${MOZAIKATOR_ISAL_VERSION} (system), the rest of zlib ${MOZAIKATOR_ZLIB_VERSION} (system)")
  else()
    # The program stays free of a zlib DLL or a 32-bit shared zlib: the static library.
    if(WIN32)
      set(mozaikator_zlib_package libz-mingw-w64-dev)
    elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(mozaikator_zlib_package lib32z1-dev)
    else()
      set(mozaikator_zlib_package zlib1g-dev)
    endif()
    find_library(MOZAIKATOR_STATIC_ZLIB NAMES libz.a)
    if(NOT MOZAIKATOR_STATIC_ZLIB)
      mozaikator_missing("The static zlib (libz.a) for this target" ${mozaikator_zlib_package})
    endif()
    target_link_libraries(mozaikator_spng PUBLIC ${MOZAIKATOR_STATIC_ZLIB})
    mozaikator_compiled_in(zlib DEBIAN ${mozaikator_zlib_package})
    mozaikator_chosen(spng "${mozaikator_spng_text}, PNG image data inflated by zlib "
                           "(${MOZAIKATOR_STATIC_ZLIB})")
  endif()
  mozaikator_dependency(spng LIBRARIES mozaikator_spng)
else()
  mozaikator_system_library(spng WHAT libspng PKG_CONFIG spng DEBIAN libspng-dev)
  mozaikator_chosen(spng "libspng ${MOZAIKATOR_SPNG_VERSION}, the system's shared library, "
                         "PNG image data inflated by zlib")
endif()

# ---- JPEG, GIF and WebP: libjpeg-turbo, giflib, libwebp -----------------------------------
# On 64-bit Linux the system's shared libraries (Debian: libjpeg62-turbo-dev, libgif-dev,
# libwebp-dev).  The Windows program and the 32-bit Linux build, for which those do not do,
# compile each library from Debian's source package of the same version, unpacked in .deps/
# by .ci/library-sources, and link it in statically.  MOZAIKATOR_JPEG, _GIF, _WEBP OFF leaves
# a format out (a file of a format left out goes to the BMP reader, as any file without a
# known signature does).
set(mozaikator_system_formats ON)
if(WIN32 OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(mozaikator_system_formats OFF)
endif()
set(MOZAIKATOR_JPEG_SOURCE ${PROJECT_SOURCE_DIR}/.deps/libjpeg-turbo CACHE PATH
    "Unpacked source of libjpeg-turbo, where bash .ci/library-sources puts it")
set(MOZAIKATOR_GIF_SOURCE ${PROJECT_SOURCE_DIR}/.deps/giflib CACHE PATH
    "Unpacked source of giflib, where bash .ci/library-sources puts it")
set(MOZAIKATOR_WEBP_SOURCE ${PROJECT_SOURCE_DIR}/.deps/libwebp CACHE PATH
    "Unpacked source of libwebp, where bash .ci/library-sources puts it")
set(MOZAIKATOR_TIFF_SOURCE ${PROJECT_SOURCE_DIR}/.deps/tiff CACHE PATH
    "Unpacked source of libtiff, where bash .ci/library-sources puts it")
set(mozaikator_jpeg_landmark jpeglib.h)
set(mozaikator_tiff_landmark libtiff/tif_getimage.c)
set(mozaikator_gif_landmark dgif_lib.c)
set(mozaikator_webp_landmark src/webp/decode.h)
include(${CMAKE_CURRENT_LIST_DIR}/formats.cmake)
# HEIF (HEIC and AVIF) is read through the system's libheif only: compiling it with its HEVC
# and AV1 decoders (libde265, dav1d) for the static builds is not done, so those builds leave
# the format out.
option(MOZAIKATOR_HEIF "Read HEIF pictures (HEIC and AVIF)" ${mozaikator_system_formats})
if(MOZAIKATOR_HEIF AND NOT mozaikator_system_formats)
  message(FATAL_ERROR "HEIF pictures are read only through the system's shared libheif, which "
                      "this build (Windows or 32-bit) does not link: configure with "
                      "-DMOZAIKATOR_HEIF=OFF")
endif()
foreach(format ${MOZAIKATOR_OPTIONAL_FORMATS})
  option(MOZAIKATOR_${format} "Read ${format} pictures" ON)
  string(TOLOWER ${format} lower)
  if(MOZAIKATOR_${format} AND NOT mozaikator_system_formats
     AND NOT EXISTS "${MOZAIKATOR_${format}_SOURCE}/${mozaikator_${lower}_landmark}")
    message(FATAL_ERROR "This build compiles the ${format} library from its source, which is not "
                        "in ${MOZAIKATOR_${format}_SOURCE}: run bash .ci/library-sources first, "
                        "or configure with -DMOZAIKATOR_${format}=OFF")
  endif()
endforeach()

if(MOZAIKATOR_JPEG AND mozaikator_system_formats)
  # The libjpeg API (jpeglib.h) of libjpeg-turbo, not TurboJPEG's.
  mozaikator_system_library(jpeg WHAT libjpeg-turbo PKG_CONFIG libjpeg DEBIAN libjpeg62-turbo-dev)
  mozaikator_chosen(jpeg "libjpeg-turbo ${MOZAIKATOR_JPEG_VERSION}, the system's shared library")
elseif(MOZAIKATOR_JPEG)
  # Its SIMD code, as Debian builds it for x86: assembled by NASM, chosen at run time by what
  # the processor has, and giving the same pixels as its plain C code.
  find_program(MOZAIKATOR_NASM nasm)
  if(NOT MOZAIKATOR_NASM)
    mozaikator_missing("NASM, which assembles libjpeg-turbo's SIMD code," nasm)
  endif()
  mozaikator_debian_version(version ${MOZAIKATOR_JPEG_SOURCE})
  mozaikator_external_library(libjpeg-turbo ${MOZAIKATOR_JPEG_SOURCE}
    TARGETS jpeg-static PRODUCTS libjpeg.a
    ARGS -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
         -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=${MOZAIKATOR_NASM})
  # jconfig.h is made in its build folder.
  mozaikator_built_dependency(jpeg ${libjpeg-turbo_BINARY_DIR}/libjpeg.a libjpeg-turbo
    INCLUDES ${MOZAIKATOR_JPEG_SOURCE} ${libjpeg-turbo_BINARY_DIR})
  mozaikator_compiled_in(libjpeg-turbo SOURCE ${MOZAIKATOR_JPEG_SOURCE})
  mozaikator_chosen(jpeg "libjpeg-turbo ${version} compiled from ${MOZAIKATOR_JPEG_SOURCE}, "
                         "SIMD code by ${MOZAIKATOR_NASM}")
else()
  mozaikator_chosen(jpeg "none: this build reads no JPEG pictures")
endif()

if(MOZAIKATOR_GIF AND NOT mozaikator_system_formats)
  mozaikator_debian_version(version ${MOZAIKATOR_GIF_SOURCE})
  enable_language(C)
  # The decoder's files only: a handful, compiled here.
  add_library(mozaikator_giflib STATIC
    ${MOZAIKATOR_GIF_SOURCE}/dgif_lib.c ${MOZAIKATOR_GIF_SOURCE}/gif_err.c
    ${MOZAIKATOR_GIF_SOURCE}/gifalloc.c ${MOZAIKATOR_GIF_SOURCE}/gif_hash.c
    ${MOZAIKATOR_GIF_SOURCE}/openbsd-reallocarray.c)
  target_include_directories(mozaikator_giflib PUBLIC ${MOZAIKATOR_GIF_SOURCE})
  # Its own reallocarray, apart from the C library's.
  target_compile_definitions(mozaikator_giflib PRIVATE reallocarray=mozaikator_gif_reallocarray)
  set_target_properties(mozaikator_giflib PROPERTIES C_STANDARD 99)
  # Not our code: its warnings are the library's business.
  target_compile_options(mozaikator_giflib PRIVATE -w)
  mozaikator_dependency(gif LIBRARIES mozaikator_giflib)
  mozaikator_compiled_in(giflib SOURCE ${MOZAIKATOR_GIF_SOURCE})
  mozaikator_chosen(gif "giflib ${version} compiled from ${MOZAIKATOR_GIF_SOURCE}")
elseif(MOZAIKATOR_GIF)
  # Debian's giflib ships no pkg-config file: its header and library are looked for.
  find_path(MOZAIKATOR_GIF_INCLUDE gif_lib.h)
  find_library(MOZAIKATOR_GIF_LIBRARY gif)
  if(NOT MOZAIKATOR_GIF_INCLUDE OR NOT MOZAIKATOR_GIF_LIBRARY)
    mozaikator_missing(giflib libgif-dev ", or configure with -DMOZAIKATOR_GIF=OFF")
  endif()
  file(STRINGS "${MOZAIKATOR_GIF_INCLUDE}/gif_lib.h" mozaikator_gif_version_lines
       REGEX "^#define GIFLIB_(MAJOR|MINOR|RELEASE) ")
  set(MOZAIKATOR_GIF_VERSION "")
  foreach(line ${mozaikator_gif_version_lines})
    string(REGEX REPLACE "^#define GIFLIB_[A-Z]+ +([0-9]+).*" "\\1" part "${line}")
    string(APPEND MOZAIKATOR_GIF_VERSION ".${part}")
  endforeach()
  string(SUBSTRING "${MOZAIKATOR_GIF_VERSION}" 1 -1 MOZAIKATOR_GIF_VERSION)
  mozaikator_dependency(gif LIBRARIES ${MOZAIKATOR_GIF_LIBRARY} INCLUDES ${MOZAIKATOR_GIF_INCLUDE})
  mozaikator_chosen(gif "giflib ${MOZAIKATOR_GIF_VERSION}, the system's shared library")
else()
  mozaikator_chosen(gif "none: this build reads no GIF pictures")
endif()

if(MOZAIKATOR_WEBP AND mozaikator_system_formats)
  # libwebpdemux finds the first frame of an animated file.
  mozaikator_system_library(webp WHAT libwebp PKG_CONFIG libwebp DEBIAN libwebp-dev)
  mozaikator_system_library(webpdemux WHAT "libwebp's demuxer" PKG_CONFIG libwebpdemux
                            DEBIAN libwebp-dev)
  mozaikator_chosen(webp "libwebp ${MOZAIKATOR_WEBP_VERSION} with libwebpdemux, the system's "
                         "shared libraries")
elseif(MOZAIKATOR_WEBP)
  # The library and its demuxer, without its tools; its SSE2 and SSE4.1 code is chosen at run
  # time by what the processor has.  Decoding runs on one thread.
  mozaikator_debian_version(version ${MOZAIKATOR_WEBP_SOURCE})
  set(tools "")
  foreach(tool ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO LIBWEBPMUX WEBPMUX EXTRAS)
    list(APPEND tools -DWEBP_BUILD_${tool}=OFF)
  endforeach()
  mozaikator_external_library(libwebp ${MOZAIKATOR_WEBP_SOURCE}
    TARGETS webp webpdemux PRODUCTS libwebp.a libwebpdemux.a
    ARGS ${tools} -DWEBP_USE_THREAD=OFF -DWEBP_ENABLE_SIMD=ON)
  mozaikator_built_dependency(webp ${libwebp_BINARY_DIR}/libwebp.a libwebp
    INCLUDES ${MOZAIKATOR_WEBP_SOURCE}/src)
  mozaikator_built_dependency(webpdemux ${libwebp_BINARY_DIR}/libwebpdemux.a libwebp
    LINKS mozaikator::webp)
  mozaikator_compiled_in(libwebp SOURCE ${MOZAIKATOR_WEBP_SOURCE})
  mozaikator_chosen(webp "libwebp ${version} with libwebpdemux compiled from "
                         "${MOZAIKATOR_WEBP_SOURCE}")
else()
  mozaikator_chosen(webp "none: this build reads no WebP pictures")
endif()

if(MOZAIKATOR_HEIF)
  # With its HEVC (libde265) and AV1 (dav1d, libaom) decoders, which Debian's libheif1 links.
  # The program is not linked with it: src/bitmap/heif_file.cpp loads it, by its soname (its
  # ABI version, 1 for every libheif 1.x), when the first HEIF file is read, so that its codecs'
  # set-up costs only the runs that read one.  Its headers are this target's.
  mozaikator_late_library(heif SONAME libheif.so.1 WHAT libheif PKG_CONFIG libheif
                          DEBIAN libheif-dev)
  # libde265, which libheif's HEVC decoder drives; the program's own decoder over it
  # (src/bitmap/heif_hevc_decoder.cpp) finds it loaded with libheif.  libheif-dev brings it.
  mozaikator_late_library(de265 SONAME libde265.so.0 WHAT libde265 PKG_CONFIG libde265
                          DEBIAN libde265-dev)
  mozaikator_chosen(heif "libheif ${MOZAIKATOR_HEIF_VERSION}, the system's shared library, loaded when a HEIF file is read")
else()
  mozaikator_chosen(heif "none: this build reads no HEIF (HEIC, AVIF) pictures")
endif()

# ---- TIFF: libtiff ---------------------------------------------------------------------------
# On 64-bit Linux the system's shared library (Debian: libtiff-dev), with the codecs Debian
# builds it with.  The Windows program and the 32-bit Linux build compile it from Debian's
# source package, by its own CMake build, with the codecs a reader of photographs and scans
# needs and nothing it would have to bring along: its built-in ones (LZW, PackBits, CCITT
# fax, ThunderScan, NeXT, LogLuv), Deflate and PixarLog with the static zlib, JPEG (and old
# JPEG) with the libjpeg-turbo compiled above where JPEG is read; no LZMA, ZSTD, WebP, JBIG
# or LERC, whose files it then refuses ("TIFF image is not valid: ... compression ... is not
# implemented").
if(MOZAIKATOR_TIFF AND mozaikator_system_formats)
  # The program is not linked with it: src/bitmap/tiff_file.cpp loads it, by its soname (6 for
  # libtiff 4.x), when the first TIFF file is read, so that its loading and that of the codec
  # libraries Debian links it with (about 1 ms) cost only the runs that read one.  Its headers
  # are this target's.
  mozaikator_late_library(tiff SONAME libtiff.so.6 WHAT libtiff PKG_CONFIG libtiff-4
                          DEBIAN libtiff-dev)
  mozaikator_chosen(tiff "libtiff ${MOZAIKATOR_TIFF_VERSION}, the system's shared library, loaded when a TIFF file is read")
elseif(MOZAIKATOR_TIFF)
  mozaikator_debian_version(version ${MOZAIKATOR_TIFF_SOURCE})
  if(NOT MOZAIKATOR_STATIC_ZLIB)
    find_library(MOZAIKATOR_STATIC_ZLIB NAMES libz.a)
  endif()
  if(NOT MOZAIKATOR_STATIC_ZLIB)
    mozaikator_missing("The static zlib (libz.a) for this target, which libtiff's Deflate needs,"
                       zlib1g-dev)
  endif()
  set(codecs -Dzlib=ON -DZLIB_LIBRARY=${MOZAIKATOR_STATIC_ZLIB} -Dlibdeflate=OFF -Dlzma=OFF
             -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Djpeg12=OFF)
  set(links ${MOZAIKATOR_STATIC_ZLIB})
  if(MOZAIKATOR_JPEG)
    # libjpeg-turbo's headers: its source's and the jconfig.h of its build.
    list(APPEND codecs -Djpeg=ON -DJPEG_LIBRARY=${libjpeg-turbo_BINARY_DIR}/libjpeg.a
                       "-DJPEG_INCLUDE_DIR=${MOZAIKATOR_JPEG_SOURCE}|${libjpeg-turbo_BINARY_DIR}")
    list(PREPEND links mozaikator::jpeg)
  else()
    list(APPEND codecs -Djpeg=OFF -Dold-jpeg=OFF)
  endif()
  mozaikator_external_library(libtiff ${MOZAIKATOR_TIFF_SOURCE}
    TARGETS tiff PRODUCTS libtiff/libtiff.a
    ARGS -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF
         -Dsphinx=OFF -Dtiff-opengl=OFF -Dld-version-script=OFF ${codecs})
  if(MOZAIKATOR_JPEG)
    add_dependencies(mozaikator_build_libtiff mozaikator_build_libjpeg-turbo)
  endif()
  if(NOT WIN32)
    list(APPEND links m)
  endif()
  # tiffconf.h is made in its build folder.
  mozaikator_built_dependency(tiff ${libtiff_BINARY_DIR}/libtiff/libtiff.a libtiff
    INCLUDES ${MOZAIKATOR_TIFF_SOURCE}/libtiff ${libtiff_BINARY_DIR}/libtiff)
  # The libraries it needs are its own, so that the linker meets them after it, also where
  # the JPEG reader has named libjpeg-turbo before.
  set_property(TARGET mozaikator_built_tiff APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${links})
  mozaikator_compiled_in(libtiff SOURCE ${MOZAIKATOR_TIFF_SOURCE})
  mozaikator_chosen(tiff "libtiff ${version} compiled from ${MOZAIKATOR_TIFF_SOURCE}")
else()
  mozaikator_chosen(tiff "none: this build reads no TIFF pictures")
endif()

# ---- The compiler's run-time, where it is linked in -----------------------------------------
# Notes the library FILE of the compiler's run-time (libstdc++.a, say) as compiled in, under
# NAME, with the Debian package that holds it.
function(mozaikator_compiled_in_runtime name file)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${path}" path)
  execute_process(COMMAND dpkg-query -S ${path} OUTPUT_VARIABLE owner ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE ":.*" "" owner "${owner}")
  if(owner STREQUAL "")
    message(WARNING "No Debian package holds ${path}: the packages lack the notices of ${name}")
  else()
    mozaikator_compiled_in(${name} DEBIAN ${owner})
  endif()
endfunction()
# The Windows program carries GCC's C++ run-time (libstdc++, libgcc) and MinGW-w64's C
# run-time with its winpthreads in the .exe (-static); the Linux program GCC's C++ run-time
# (src/app/CMakeLists.txt, MOZAIKATOR_STATIC_CXX_RUNTIME).
if(WIN32)
  mozaikator_compiled_in_runtime(gcc libstdc++.a)
  mozaikator_compiled_in_runtime(mingw-w64 libwinpthread.a)
endif()

# ---- Tests: GoogleTest ---------------------------------------------------------------------
if(MOZAIKATOR_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    if(CMAKE_CROSSCOMPILING)
      mozaikator_missing("GoogleTest's sources for the cross build" googletest)
    endif()
    mozaikator_missing(GoogleTest libgtest-dev ", or configure with -DMOZAIKATOR_TESTS=OFF")
  endif()
  if(CMAKE_CROSSCOMPILING)
    mozaikator_chosen(gtest "GoogleTest compiled from ${MOZAIKATOR_GOOGLETEST_SOURCE}")
  else()
    mozaikator_chosen(gtest "GoogleTest ${GTest_VERSION} (system)")
  endif()
endif()

# ---- Benchmarks: Google Benchmark ----------------------------------------------------------
if(MOZAIKATOR_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    mozaikator_missing("Google Benchmark" libbenchmark-dev ", or configure with -DMOZAIKATOR_BENCH=OFF")
  endif()
  mozaikator_chosen(benchmark "Google Benchmark ${benchmark_VERSION} (system)")
endif()
