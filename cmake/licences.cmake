# The licences that go with a package: the project's own (LICENSE) and those of every library
# compiled into the program (mozaikator_compiled_in in cmake/dependencies.cmake), each with
# its Debian copyright file and the notice files packaging/compiled-in.txt names for it.
#
#   mozaikator_licence_files(KIND)   KIND deb or zip: the libraries compiled in, in
#                                    mozaikator_compiled_in_names, and for each NAME its
#                                    Debian copyright file and notice files in
#                                    mozaikator_licence_files_NAME (the copyright file first);
#                                    also writes packaging/compiled-in-KIND.txt into the build
#                                    folder, the names one a line, which .ci/licences compares
#                                    with packaging/compiled-in.txt
#   mozaikator_write_file(FILE TEXT) writes FILE unless it holds TEXT already
#   mozaikator_crlf_copy(SOURCE DESTINATION)
#                                    a copy of a text file with CR LF line ends
include_guard(GLOBAL)

function(mozaikator_licence_files kind)
  # The notice files that packaging/compiled-in.txt names for this kind of package.
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/compiled-in.txt lines REGEX "^[^#]")
  set(listed "")
  foreach(line ${lines})
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(POP_FRONT fields line_kind name)
    if(line_kind STREQUAL kind)
      list(APPEND listed ${name})
      list(REMOVE_ITEM fields -)
      set(notices_${name} ${fields})
    endif()
  endforeach()

  get_property(names GLOBAL PROPERTY MOZAIKATOR_COMPILED_IN)
  list(REMOVE_DUPLICATES names)
  set(found "")
  foreach(name ${names})
    get_property(source GLOBAL PROPERTY MOZAIKATOR_COMPILED_IN_${name}_SOURCE)
    get_property(debian GLOBAL PROPERTY MOZAIKATOR_COMPILED_IN_${name}_DEBIAN)
    if(source)
      set(files ${source}/debian/copyright)
      foreach(notice ${notices_${name}})
        list(APPEND files ${source}/${notice})
      endforeach()
    else()
      set(files /usr/share/doc/${debian}/copyright)
    endif()
    foreach(file ${files})
      if(NOT EXISTS ${file})
        message(WARNING "${file} is missing: the packages lack a licence of ${name}")
        list(REMOVE_ITEM files ${file})
      endif()
    endforeach()
    if(NOT name IN_LIST listed)
      # A build that no package of CI is made from (the 32-bit Linux one, say): the library's
      # Debian copyright file is its whole record there.
      message(STATUS "Licence of ${name}: its Debian copyright file only (packaging/compiled-in.txt "
                     "names no notices of it for the ${kind} package)")
    endif()
    set(mozaikator_licence_files_${name} ${files} PARENT_SCOPE)
    string(APPEND found "${name}\n")
  endforeach()
  set(mozaikator_compiled_in_names ${names} PARENT_SCOPE)
  mozaikator_write_file(${PROJECT_BINARY_DIR}/packaging/compiled-in-${kind}.txt "${found}")
endfunction()

# Writes TEXT into FILE, unless it holds that already (so that what depends on FILE is not
# made again at each configure step).
function(mozaikator_write_file file text)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()

# Copies the text file SOURCE to DESTINATION with CR LF line ends, for Notepad.
function(mozaikator_crlf_copy source destination)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  mozaikator_write_file(${destination} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
