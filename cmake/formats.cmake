# The picture formats the program reads, one mozaikator_format() each, in the order every text
# for users names them.  How the program tells them apart and which reader reads which is the
# format table of src/bitmap/picture_file.cpp; this list is what the build, the fuzz targets
# and tools/deps take from each:
#   NAME       the format's name as users read it (MOZAIKATOR_FORMATS; .ci/formats checks the
#              texts for users against it)
#   OPTIONAL   a build may leave the format out: MOZAIKATOR_<NAME> (upper case), on by default,
#              and MOZAIKATOR_WITH_<NAME> 1 or 0 tells the code (cmake/dependencies.cmake)
#   READER     the reader's sources in src/bitmap
#   LIBRARIES  the decoding libraries, targets of cmake/dependencies.cmake
#   PACKAGES   the Debian packages of those libraries, which tools/deps installs
#   FUZZ       the reader's fuzz target, <FUZZ>_fuzzer running Check<Fuzz>Input (fuzz/)
#   FIXTURES   the extensions of the format's files in tests/fixtures/formats (fuzz seeds)
# tools/deps reads the PACKAGES of this file without CMake: keep each call free of ")" inside.
include_guard(GLOBAL)

set(MOZAIKATOR_FORMATS)
set(MOZAIKATOR_OPTIONAL_FORMATS)
macro(mozaikator_format name)
  cmake_parse_arguments(mozaikator_format "OPTIONAL" "FUZZ" "READER;LIBRARIES;PACKAGES;FIXTURES"
                        ${ARGN})
  list(APPEND MOZAIKATOR_FORMATS ${name})
  string(TOUPPER ${name} mozaikator_format_upper)
  if(mozaikator_format_OPTIONAL)
    list(APPEND MOZAIKATOR_OPTIONAL_FORMATS ${mozaikator_format_upper})
  endif()
  set(MOZAIKATOR_FORMAT_${mozaikator_format_upper}_OPTIONAL ${mozaikator_format_OPTIONAL})
  foreach(field READER LIBRARIES PACKAGES FUZZ FIXTURES)
    set(MOZAIKATOR_FORMAT_${mozaikator_format_upper}_${field} ${mozaikator_format_${field}})
  endforeach()
endmacro()

mozaikator_format(BMP READER bmp_header.cpp bmp_pixels.cpp bmp_run_length.cpp bmp_file.cpp
                  FUZZ bitmap)
mozaikator_format(PNG READER png_file.cpp LIBRARIES mozaikator::spng PACKAGES libspng-dev
                  FUZZ png)
mozaikator_format(JPEG OPTIONAL READER jpeg_file.cpp LIBRARIES mozaikator::jpeg
                  PACKAGES libjpeg62-turbo-dev FUZZ jpeg FIXTURES jpg)
mozaikator_format(GIF OPTIONAL READER gif_file.cpp LIBRARIES mozaikator::gif PACKAGES libgif-dev
                  FUZZ gif FIXTURES gif)
mozaikator_format(WebP OPTIONAL READER webp_file.cpp
                  LIBRARIES mozaikator::webp mozaikator::webpdemux PACKAGES libwebp-dev
                  FUZZ webp FIXTURES webp)
mozaikator_format(TIFF OPTIONAL READER tiff_file.cpp LIBRARIES mozaikator::tiff
                  PACKAGES libtiff-dev FUZZ tiff FIXTURES tif)
mozaikator_format(TGA READER tga_file.cpp FUZZ tga FIXTURES tga)
mozaikator_format(HEIF OPTIONAL READER heif_layout.cpp heif_hevc_decoder.cpp heif_file.cpp
                  LIBRARIES mozaikator::heif mozaikator::de265
                  PACKAGES libheif-dev FUZZ heif FIXTURES heic avif)
