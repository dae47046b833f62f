# The include rules' check (cmake/include-rules.cmake) on small trees: each case is one file
# with one include, and whether the check lets it pass or reports it, with which text.
#   cmake -DSCRATCH=DIR -P tests/layers/include_rules_test.cmake
cmake_minimum_required(VERSION 3.20)
get_filename_component(check ${CMAKE_CURRENT_LIST_DIR}/../../cmake/include-rules.cmake ABSOLUTE)

# room|file|include line|what the check says ("" when it lets the line pass)
set(cases
  "platform|files.cpp|#include \"platform/files.h\"|"
  "platform|files.cpp|#include <sys/stat.h>|"
  "platform|files.h|#include \"settings/settings.h\"|platform may include only platform: \"settings/settings.h\""
  "platform|files.h|#include \"app/driver.h\"|platform may include only platform: \"app/driver.h\""
  "platform|files.h|#include <bitmap/picture.h>|platform may include only platform: \"bitmap/picture.h\""
  "template|format.cpp|#include \"platform/failure.h\"|"
  "template|format.cpp|#include \"bitmap/picture.h\"|template may include only template, platform: \"bitmap/picture.h\""
  "template|format.cpp|  #  include \"settings/settings.h\"|template may include only template, platform: \"settings/settings.h\""
  "bitmap|webp_file.cpp|#include <webp/decode.h>|"
  "bitmap|picture.h|#include \"template/format.h\"|bitmap may include only bitmap, platform: \"template/format.h\""
  "settings|settings.cpp|#include \"app/paths.h\"|settings may include only settings, platform: \"app/paths.h\""
  "settings|settings.cpp|#include \"bitmap/picture.h\"|settings may include only settings, platform: \"bitmap/picture.h\""
  "app|driver.cpp|#include \"bitmap/picture.h\"|"
  "app|driver.cpp|#include \"support/signals.h\"|app may include only app, settings, template, bitmap, platform: \"support/signals.h\""
  "app|driver.cpp|#include \"paths.h\"|\"paths.h\" names no room: include it as \"app/paths.h\""
  "bitmap|picture.cpp|#include \"../app/driver.h\"|\"../app/driver.h\" climbs out of its folder"
  "tools|tool.cpp|#include \"platform/files.h\"|a folder without an include rule")

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 room)
  list(GET parts 1 name)
  list(GET parts 2 line)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 3)
    list(GET parts 3 expected)
  endif()
  set(tree ${SCRATCH}/case${index})
  file(REMOVE_RECURSE ${tree})
  # The include among other lines, so that the reported line number is checked too.
  file(WRITE ${tree}/src/${room}/${name} "// one case\nint values[2] = {0, 1};\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree}/src -P ${check}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message("case ${index} (${room}: ${line}): reported, but is allowed:\n${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${out}" "${expected}" found)
    string(FIND "${out}" ":3: " at_line)
    if(name STREQUAL "tool.cpp")
      set(at_line 0)  # the folder is reported, not a line
    endif()
    if(result EQUAL 0 OR found EQUAL -1 OR at_line EQUAL -1)
      message("case ${index} (${room}: ${line}): expected a report of line 3 saying "
              "${expected}, got (exit ${result}):\n${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases failed")
endif()
message("${index} cases")
