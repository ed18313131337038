# Checks that the writer library exports exactly its five functions and
# carries the soname hosts look for. Run as cmake -DNM=... -DOBJDUMP=...
# -DLIBRARY=... -P check_exports.cmake.
set(expected KZDLastError SetKZDPictureTiming _Z12BuildKZDFilePciibbb _Z12CloseKZDFilePc _Z12WriteKZDFilePcjPvS0_S0_S0_S0_b)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  # "address type name", with the version suffix dropped.
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports are '${exported}', expected '${expected}'")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT headers MATCHES "SONAME +([^\n]+)")
  message(FATAL_ERROR "no SONAME in ${LIBRARY}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "libKZDLib2.so")
  message(FATAL_ERROR "SONAME is '${CMAKE_MATCH_1}', expected 'libKZDLib2.so'")
endif()
message(STATUS "exports and soname as expected")
