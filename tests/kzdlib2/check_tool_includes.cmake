# Checks that the kzd tool reaches the reader library through its interface
# (kzdlib2/include/) and includes none of the library's own sources' headers
# (kzdlib2/src/). Run as cmake -DSOURCE=<repository> -P check_tool_includes.cmake.
cmake_minimum_required(VERSION 3.20)

file(GLOB library_headers RELATIVE ${SOURCE}/kzdlib2/src ${SOURCE}/kzdlib2/src/*.h)
file(GLOB_RECURSE tool_files ${SOURCE}/tools/kzd/*.cpp ${SOURCE}/tools/kzd/*.h)
set(reached)
foreach(file IN LISTS tool_files)
  file(STRINGS ${file} includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(header IN_LIST library_headers)
      file(RELATIVE_PATH name ${SOURCE} ${file})
      list(APPEND reached "${name}: ${header}")
    endif()
  endforeach()
endforeach()
if(reached)
  list(JOIN reached "\n  " text)
  message(FATAL_ERROR "the kzd tool includes headers of kzdlib2/src/:\n  ${text}")
endif()
