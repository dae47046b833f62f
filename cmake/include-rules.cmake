# Which rooms of src/ may include which: the layers of the program, checked.
#
#   platform   nothing above it: only platform
#   template   template, platform
#   bitmap     bitmap, platform
#   settings   settings, platform
#   app        every room
#
# A project header is included by its room and name ("platform/files.h"), never by a bare name
# or a path with ".."; a system header (<sys/stat.h>, <webp/decode.h>) is not a room's.  A new
# folder of src/ needs its line in mozaikator_include_rules below.
#
#   cmake -P cmake/include-rules.cmake                  the rooms of this project's src/
#   cmake -DSOURCE_DIR=DIR -P cmake/include-rules.cmake  the rooms of DIR (the tests' trees)
#
# Each breach is reported as FILE:LINE: text; the run fails when there is one.  The tests run
# it (tests/layers).
cmake_minimum_required(VERSION 3.20)

set(mozaikator_include_rules
  "platform:platform"
  "template:template,platform"
  "bitmap:bitmap,platform"
  "settings:settings,platform"
  "app:app,settings,template,bitmap,platform")

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)
endif()

set(rooms)
foreach(rule ${mozaikator_include_rules})
  string(REPLACE ":" ";" parts ${rule})
  list(GET parts 0 room)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed ${allowed})
  list(APPEND rooms ${room})
  set(allowed_${room} ${allowed})
endforeach()

set(breaches 0)
macro(breach where text)
  message("${where}: ${text}")
  math(EXPR breaches "${breaches} + 1")
endmacro()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  if(NOT folder IN_LIST rooms)
    breach("${SOURCE_DIR}/${folder}" "a folder without an include rule (cmake/include-rules.cmake)")
    continue()
  endif()
  list(JOIN allowed_${folder} ", " allowed_text)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.c)
  list(SORT files)
  foreach(file ${files})
    # The file's lines as a list: the characters a list gives a meaning to (";", "\\", "[",
    # "]") stand in none of the lines that matter, and are replaced first.
    file(READ ${file} text)
    string(REGEX REPLACE "[][;\\]" "_" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">]")
        continue()
      endif()
      set(quoted OFF)
      if(CMAKE_MATCH_1 STREQUAL "\"")
        set(quoted ON)
      endif()
      set(name "${CMAKE_MATCH_2}")
      set(where "${file}:${number}")
      if(name MATCHES "(^|/)\\.\\.(/|$)")
        breach(${where} "\"${name}\" climbs out of its folder: name the room instead")
        continue()
      endif()
      string(FIND "${name}" "/" slash)
      if(slash EQUAL -1)
        if(quoted)
          breach(${where} "\"${name}\" names no room: include it as \"${folder}/${name}\"")
        endif()
        continue()
      endif()
      string(SUBSTRING "${name}" 0 ${slash} room)
      if(NOT quoted AND NOT room IN_LIST rooms)
        continue()  # a system header
      endif()
      if(NOT room IN_LIST allowed_${folder})
        breach(${where} "${folder} may include only ${allowed_text}: \"${name}\"")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "${breaches} include(s) break the rooms' rules (cmake/include-rules.cmake)")
endif()
