# Checks a Windows DLL's binary surface from objdump -p: its file name and
# the name it was linked as are NAME, it exports exactly EXPORTS (under these
# names, in the byte order loaders search them in), imports exactly
# PEER_IMPORTS from PEER, and needs no DLL besides PEER but the system's own,
# so that it runs without the compiler's runtime DLLs. Run as
#   cmake -DOBJDUMP=... -DDLL=path -DNAME=X.dll -DEXPORTS=a,b
#         [-DPEER=Y.dll -DPEER_IMPORTS=c,d] -P check_dll_shape.cmake
# (lists separated by commas).
cmake_minimum_required(VERSION 3.20)

# mingw's C runtime is the system's msvcrt.dll; the GCC, C++ and thread
# runtimes must be linked in.
set(system_dlls kernel32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

set(failures)
get_filename_component(file_name ${DLL} NAME)
if(NOT file_name STREQUAL NAME)
  list(APPEND failures "is named '${file_name}', not '${NAME}'")
endif()
if(NOT dump MATCHES "\nName[ \t]+[0-9a-fA-F]+ ([^\n]+)")
  list(APPEND failures "has no export table")
elseif(NOT CMAKE_MATCH_1 STREQUAL NAME)
  list(APPEND failures "was linked as '${CMAKE_MATCH_1}', not '${NAME}'")
endif()

string(REPLACE "\n" ";" lines "${dump}")
string(TOLOWER "${PEER}" peer)
set(section)
set(dll)
set(exports)
set(peer_imports)
set(dlls)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section exports)
  elseif(line MATCHES "^The ")
    set(section)
  elseif(line MATCHES "^\tDLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND dlls ${dll})
  elseif(section STREQUAL "exports" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports ${CMAKE_MATCH_1})
  elseif(dll AND dll STREQUAL peer AND line MATCHES "^\t[0-9a-fA-F]+\t +[0-9]+  (.+)$")
    list(APPEND peer_imports ${CMAKE_MATCH_1})
  endif()
endforeach()

function(expect_names what actual expected_commas)
  string(REPLACE "," ";" expected "${expected_commas}")
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    list(JOIN actual ", " actual)
    list(JOIN expected ", " expected)
    set(failures ${failures} "${what} are '${actual}', expected '${expected}'" PARENT_SCOPE)
  endif()
endfunction()

expect_names(exports "${exports}" "${EXPORTS}")
# Loaders find a name by binary search in this table: out of byte order,
# some names are never found, however the table lists them.
set(sorted_exports ${exports})
list(SORT sorted_exports)
if(NOT exports STREQUAL sorted_exports)
  list(JOIN exports ", " exports)
  list(APPEND failures "export names are out of order: '${exports}'")
endif()
expect_names("imports from '${PEER}'" "${peer_imports}" "${PEER_IMPORTS}")
foreach(dll IN LISTS dlls)
  if(NOT dll IN_LIST system_dlls AND NOT dll STREQUAL peer)
    list(APPEND failures "needs ${dll}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "${DLL}:\n  ${failures}")
endif()
message(STATUS "DLL shape as expected: ${DLL}")
