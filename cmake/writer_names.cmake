# wirlo_writer_names(OUT NM tool ARCH x86_64|i686 OBJECT path COMPILER command...)
# compiles writer_abi_probe.cpp (with include/kzd_writer.h) into OBJECT with
# the compiler command given and sets OUT to the names the object imports the
# writer's functions under, in the order BuildKZDFile, WriteKZDFile,
# CloseKZDFile, as a DLL's tables spell them: without the import prefix and,
# on x86, without the underscore that C-level names carry in objects there.
# Used at configure time and by the test that checks the names.
set(WIRLO_WRITER_FUNCTIONS BuildKZDFile WriteKZDFile CloseKZDFile)
set(WIRLO_WRITER_PROBE ${CMAKE_CURRENT_LIST_DIR}/writer_abi_probe.cpp)
get_filename_component(WIRLO_WRITER_HEADERS ${CMAKE_CURRENT_LIST_DIR}/../include ABSOLUTE)

function(wirlo_writer_names out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NM;ARCH;OBJECT" "COMPILER")
  execute_process(
    COMMAND ${arg_COMPILER} -std=c++17 -I${WIRLO_WRITER_HEADERS} -c ${WIRLO_WRITER_PROBE} -o ${arg_OBJECT}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${arg_COMPILER} cannot compile ${WIRLO_WRITER_PROBE}:\n${errors}")
  endif()
  execute_process(COMMAND ${arg_NM} --undefined-only ${arg_OBJECT}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${arg_NM} cannot read ${arg_OBJECT}")
  endif()
  set(names)
  foreach(function IN LISTS WIRLO_WRITER_FUNCTIONS)
    # The declarations are dllimport: the object refers to __imp_NAME.
    if(NOT symbols MATCHES "__imp_([^\n]*${function}[^\n]*)")
      message(FATAL_ERROR "${arg_OBJECT} does not import ${function}:\n${symbols}")
    endif()
    set(name ${CMAKE_MATCH_1})
    if(arg_ARCH STREQUAL "i686" AND name MATCHES "^_(.*)$")
      set(name ${CMAKE_MATCH_1})
    endif()
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
