# Installation and packages.
#
# Linux:   cmake -B build-release -DCMAKE_BUILD_TYPE=Release -DMOZAIKATOR_TESTS=OFF
#          cmake --build build-release -j2 --target package
#          -> build-release/packages/mozaikator_<version>-1_<arch>.deb
# Windows: cmake -B build-release-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#                -DCMAKE_BUILD_TYPE=Release -DMOZAIKATOR_TESTS=OFF
#          cmake --build build-release-win -j2 --target package
#          -> build-release-win/packages/mozaikator-<version>-win32.zip
# .ci/package makes both and checks what they hold.  The Linux program is built with Debian's
# package build flags (cmake/debian-build-flags.cmake), so that the same sources give the same
# .deb in any folder (with the same SOURCE_DATE_EPOCH) and lintian finds nothing to report.
#
# The version number is the one of project(): the banner, the package names, the manual page
# and the Windows README all take it from there.

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/licences.cmake)

# The picture formats the program reads (MOZAIKATOR_FORMATS, cmake/formats.cmake), as the
# package description, the Debian changelog and the Windows README name them:
# MOZAIKATOR_FORMATS_OR joins them with commas and a last "or", MOZAIKATOR_FORMATS_AND with a
# last "and".
include(${CMAKE_CURRENT_LIST_DIR}/formats.cmake)
# Of those a build may leave out, only the ones it reads (the Windows program reads no HEIF).
set(mozaikator_formats_head)
foreach(format ${MOZAIKATOR_FORMATS})
  string(TOUPPER ${format} upper)
  if(NOT MOZAIKATOR_FORMAT_${upper}_OPTIONAL OR MOZAIKATOR_${upper})
    list(APPEND mozaikator_formats_head ${format})
  endif()
endforeach()
list(POP_BACK mozaikator_formats_head mozaikator_formats_last)
list(JOIN mozaikator_formats_head ", " mozaikator_formats_head)
set(MOZAIKATOR_FORMATS_OR "${mozaikator_formats_head} or ${mozaikator_formats_last}")
set(MOZAIKATOR_FORMATS_AND "${mozaikator_formats_head} and ${mozaikator_formats_last}")

# README.md as it is installed: a link to a file that no package holds (the developers' guide,
# the benchmarks) becomes the link's text with the file's place in the source, since the
# reader of an installed copy has no such file beside it. Links within the text stay.
file(READ ${PROJECT_SOURCE_DIR}/README.md mozaikator_readme)
string(REGEX REPLACE "\\[([^]\n]*)\\]\\(([^)#:\n][^):\n]*)\\)" "\\1 (`\\2` in the source)"
       mozaikator_readme "${mozaikator_readme}")
mozaikator_write_file(${PROJECT_BINARY_DIR}/packaging/README.md "${mozaikator_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)

# Directories made by the install step get the usual rwxr-xr-x whatever the umask of the
# machine that builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(MOZAIKATOR_MAINTAINER "mozaikator maintainers <maintainers@mozaikator.invalid>"
    CACHE STRING "Maintainer named in the packages")

# Installs `source` compressed as `source`.gz into `destination`, as man-db and Debian expect
# of manual pages and changelogs; -n leaves the time stamp out so that the same text always
# gives the same package. Without gzip the file is installed as it is.
find_program(MOZAIKATOR_GZIP gzip)
function(mozaikator_install_compressed source destination)
  if(NOT MOZAIKATOR_GZIP)
    install(FILES ${source} DESTINATION ${destination})
    return()
  endif()
  get_filename_component(name ${source} NAME)
  add_custom_command(
    OUTPUT ${source}.gz
    COMMAND ${MOZAIKATOR_GZIP} -9 -n -c ${source} > ${source}.gz
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "mozaikator_compress_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${source}.gz)
  install(FILES ${source}.gz DESTINATION ${destination})
endfunction()

set(mozaikator_sample_picture ${PROJECT_SOURCE_DIR}/examples/sample.bmp)
# The same pixels as a PNG picture.
set(mozaikator_sample_png ${PROJECT_SOURCE_DIR}/examples/sample.png)

if(WIN32)
  # A zip for Windows users: unpack anywhere and run; the program reads cfg.ini from its
  # own folder, so the example settings go right beside it. Text files get CR LF so that
  # Notepad of every Windows version shows them properly.
  # The usage message tells Windows users to run Mozaikator.exe: that is the name to ship.
  get_target_property(mozaikator_output_name mozaikator OUTPUT_NAME)
  if(NOT mozaikator_output_name)
    set_target_properties(mozaikator PROPERTIES OUTPUT_NAME Mozaikator)
  endif()
  install(TARGETS mozaikator RUNTIME DESTINATION .)
  # The example settings point a Windows user to the README beside the program, not to the
  # manual page, which Windows has not.
  file(READ ${PROJECT_SOURCE_DIR}/examples/cfg.ini mozaikator_settings)
  set(mozaikator_manual_pointer "See the manual page (man mozaikator) for every letter and option.")
  string(FIND "${mozaikator_settings}" "${mozaikator_manual_pointer}" mozaikator_at)
  if(mozaikator_at LESS 0)
    message(FATAL_ERROR "examples/cfg.ini no longer says \"${mozaikator_manual_pointer}\": "
                        "say in cmake/packaging.cmake what the Windows copy says instead")
  endif()
  string(REPLACE "${mozaikator_manual_pointer}"
         "See README.html (The template language) for every letter and option."
         mozaikator_settings "${mozaikator_settings}")
  mozaikator_write_file(${PROJECT_BINARY_DIR}/packaging/cfg.ini.lf "${mozaikator_settings}")
  mozaikator_crlf_copy(${PROJECT_BINARY_DIR}/packaging/cfg.ini.lf ${PROJECT_BINARY_DIR}/packaging/cfg.ini)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/cfg.ini)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                 ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/cfg.ini ${PROJECT_BINARY_DIR}/packaging/README.txt
          DESTINATION .)
  foreach(sample ${mozaikator_sample_picture} ${mozaikator_sample_png})
    if(EXISTS ${sample})
      install(FILES ${sample} DESTINATION .)
    endif()
  endforeach()

  # The whole README as a web page, which every Windows opens: pandoc renders it, with the
  # same anchors as the Markdown (GitHub's).
  find_program(MOZAIKATOR_PANDOC pandoc)
  if(MOZAIKATOR_PANDOC)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/packaging/README.html
      COMMAND ${MOZAIKATOR_PANDOC} --from=gfm --to=html5 --standalone --no-highlight
              "--metadata=pagetitle:mozaikator ${PROJECT_VERSION}"
              --output=${PROJECT_BINARY_DIR}/packaging/README.html
              ${PROJECT_BINARY_DIR}/packaging/README.md
      DEPENDS ${PROJECT_BINARY_DIR}/packaging/README.md
      COMMENT "Rendering README.html"
      VERBATIM)
    add_custom_target(mozaikator_readme_html ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/README.html)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/README.html DESTINATION .)
  else()
    message(WARNING "pandoc not found (apt-get install pandoc): the zip lacks README.html")
  endif()

  # The project's licence, and the licence and notices of each library compiled in, in
  # licences/NAME/, with CR LF and a .txt name so that a double click opens them.
  mozaikator_crlf_copy(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt DESTINATION .)
  mozaikator_licence_files(zip)
  foreach(name ${mozaikator_compiled_in_names})
    foreach(file ${mozaikator_licence_files_${name}})
      get_filename_component(base ${file} NAME)
      if(NOT base MATCHES "\\.txt$")
        string(APPEND base .txt)
      endif()
      set(copy ${PROJECT_BINARY_DIR}/packaging/licences/${name}/${base})
      mozaikator_crlf_copy(${file} ${copy})
      install(FILES ${copy} DESTINATION licences/${name})
    endforeach()
  endforeach()
else()
  install(TARGETS mozaikator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped program (cmake --install --strip, and the .deb) also loses the compiler's notes
  # (.comment, .note), as Debian's own packages do.
  if(CMAKE_STRIP)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:mozaikator>\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endif()

  # The manual page carries the version in its footer; the source page leaves it out so that
  # the number lives in one place only.
  file(READ ${PROJECT_SOURCE_DIR}/doc/mozaikator.1 mozaikator_manual)
  string(REGEX REPLACE "(\n\\.TH MOZAIKATOR 1 [^ \n]+) mozaikator " "\\1 \"mozaikator ${PROJECT_VERSION}\" "
         mozaikator_manual "${mozaikator_manual}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/doc/mozaikator.1 CONTENT "${mozaikator_manual}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/mozaikator.1)

  install(CODE "set(mozaikator_manual \"${PROJECT_BINARY_DIR}/doc/mozaikator.1\")
set(mozaikator_gzip \"${MOZAIKATOR_GZIP}\")
set(mozaikator_bindir \"${CMAKE_INSTALL_BINDIR}\")
set(mozaikator_docdir \"${CMAKE_INSTALL_DOCDIR}\")
set(mozaikator_mandir \"${CMAKE_INSTALL_MANDIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/install-manual.cmake\")")
  mozaikator_install_compressed(${PROJECT_BINARY_DIR}/packaging/README.md ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/examples/cfg.ini DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  foreach(sample ${mozaikator_sample_picture} ${mozaikator_sample_png})
    if(EXISTS ${sample})
      install(FILES ${sample} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
    endif()
  endforeach()
  # Debian keeps a changelog of the package beside its documentation.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
                 ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
  mozaikator_install_compressed(${PROJECT_BINARY_DIR}/packaging/changelog.Debian ${CMAKE_INSTALL_DOCDIR})
  # The copyright file in Debian's machine-readable format: the project's licence and the
  # record of each library compiled in (packaging/debian/make-copyright).
  mozaikator_licence_files(deb)
  set(mozaikator_copyright_arguments "")
  set(mozaikator_copyright_depends ${PROJECT_SOURCE_DIR}/LICENSE
      ${PROJECT_SOURCE_DIR}/packaging/debian/make-copyright)
  foreach(name ${mozaikator_compiled_in_names})
    get_property(source GLOBAL PROPERTY MOZAIKATOR_COMPILED_IN_${name}_SOURCE)
    get_property(debian GLOBAL PROPERTY MOZAIKATOR_COMPILED_IN_${name}_DEBIAN)
    if(source)
      mozaikator_debian_version(version ${source})
    else()
      execute_process(COMMAND dpkg-query -W "-f=\${Version}" ${debian}
                      OUTPUT_VARIABLE version ERROR_QUIET)
    endif()
    if(version STREQUAL "")
      set(version unknown)
    endif()
    if(mozaikator_licence_files_${name})
      list(GET mozaikator_licence_files_${name} 0 record)
      list(APPEND mozaikator_copyright_arguments ${name} ${version} ${record})
      list(APPEND mozaikator_copyright_depends ${record})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/copyright
    COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/debian/make-copyright
            ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/LICENSE
            ${mozaikator_copyright_arguments}
    DEPENDS ${mozaikator_copyright_depends}
    COMMENT "Writing the copyright file"
    VERBATIM)
  add_custom_target(mozaikator_copyright ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/copyright)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # What lintian would say of the libraries' own copyright texts (packaging/debian/lintian-overrides).
  if(gcc IN_LIST mozaikator_compiled_in_names)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME mozaikator)
  endif()
endif()

set(CPACK_PACKAGE_NAME mozaikator)
set(CPACK_PACKAGE_VENDOR "mozaikator")
set(CPACK_PACKAGE_CONTACT "${MOZAIKATOR_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Both within lintian's bounds however many formats the list names: a synopsis of at most 80
# characters, no line of the description beyond 80 columns (as in a Debian control file), the
# list of formats on a line of its own.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a picture into a script, one line per pixel")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "mozaikator reads one picture and writes a plain-text .sqs script beside it,"
  "with one line for every pixel: a command for the program that runs the script,"
  "for instance one that places an object per pixel. Each line is made from a"
  "template that the user edits; it receives the pixel's column, its row counted"
  "from the bottom and its red, green and blue intensities as fractions from 0 to"
  "1. One colour can be left out as transparent, and a header file can be put in"
  "front of the pixel lines."
  "It reads a Windows ${MOZAIKATOR_FORMATS_OR} picture.")
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_VERBATIM_VARIABLES TRUE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # win32 for the 32-bit build that users get; a 64-bit cross build says so in its name.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME mozaikator-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME mozaikator-${PROJECT_VERSION}-win32)
  endif()
  # Unpacking gives one folder with the program and its files, not files strewn about.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MOZAIKATOR_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ run-time the program was linked against, as the build machine's libraries
  # state it; without dpkg-shlibdeps, the versions of Debian 12, which the build needs anyway.
  find_program(MOZAIKATOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(MOZAIKATOR_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    if(MOZAIKATOR_HEIF)
      # Loaded when a HEIF file is read (src/bitmap/heif_file.cpp), so dpkg-shlibdeps does not
      # see it; the libraries it finds are added to this.
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif1 (>= 1.15)")
    endif()
  else()
    set(mozaikator_png_depends "libspng0 (>= 0.7.0)")
    if(MOZAIKATOR_PNG_WITH_ISAL)
      # libspng compiled in, its inflate ISA-L's (src/bitmap/CMakeLists.txt).
      set(mozaikator_png_depends "libisal2 (>= 2.30), zlib1g (>= 1:1.2.13)")
    endif()
    # The JPEG, GIF, WebP, TIFF and HEIF libraries, where the build reads those formats.
    set(mozaikator_format_depends "")
    if(MOZAIKATOR_JPEG)
      string(APPEND mozaikator_format_depends ", libjpeg62-turbo (>= 1:2.1)")
    endif()
    if(MOZAIKATOR_GIF)
      string(APPEND mozaikator_format_depends ", libgif7 (>= 5.2)")
    endif()
    if(MOZAIKATOR_WEBP)
      string(APPEND mozaikator_format_depends ", libwebp7 (>= 1.2), libwebpdemux2 (>= 1.2)")
    endif()
    if(MOZAIKATOR_TIFF)
      string(APPEND mozaikator_format_depends ", libtiff6 (>= 4.5)")
    endif()
    if(MOZAIKATOR_HEIF)
      string(APPEND mozaikator_format_depends ", libheif1 (>= 1.15)")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), ${mozaikator_png_depends}${mozaikator_format_depends}")
  endif()
endif()

include(CPack)
