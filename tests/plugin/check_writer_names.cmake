# The names the Windows plug-in binds to the writer under, from the compilers
# themselves: clang for Visual C++'s ABI and mingw's g++ compile the plug-in's
# declarations of the writer (include/kzd_writer.h) now, and the names they
# give must be
# - the names the interface's declarations decorate to, below: the names a
#   host's KZDLib2.dll exports, which a change of type in the header would
#   silently stop matching;
# - those the build's .def files pair up: ours on the left, the library's
#   (the WIRLO_WRITER_ABI compiler's) on the right.
# The DLLs' own tables are compared with the same names by the shape tests.
# Run as cmake -DCLANGXX=... -DCXX=... -DNM=... -DARCH=x86_64|i686
#   -DABI=msvc|gnu -DIMPORTS_DEF=... -DEXPORTS_DEF=... -P check_writer_names.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/writer_names.cmake)

# bool BuildKZDFile(char*, long, long, bool, bool, bool);
# bool WriteKZDFile(char*, unsigned int, void*, void*, void*, void*, void*, bool);
# bool CloseKZDFile(char*);
set(interface_msvc_x86_64
  "?BuildKZDFile@@YA_NPEADJJ_N11@Z" "?WriteKZDFile@@YA_NPEADIPEAX1111_N@Z" "?CloseKZDFile@@YA_NPEAD@Z")
set(interface_msvc_i686
  "?BuildKZDFile@@YA_NPADJJ_N11@Z" "?WriteKZDFile@@YA_NPADIPAX1111_N@Z" "?CloseKZDFile@@YA_NPAD@Z")
set(interface_gnu_x86_64 _Z12BuildKZDFilePcllbbb _Z12WriteKZDFilePcjPvS0_S0_S0_S0_b _Z12CloseKZDFilePc)
set(interface_gnu_i686 ${interface_gnu_x86_64})

set(work ${CMAKE_CURRENT_BINARY_DIR}/writer_names_check)
file(MAKE_DIRECTORY ${work})
wirlo_writer_names(derived_msvc NM ${NM} ARCH ${ARCH} OBJECT ${work}/msvc.obj
  COMPILER ${CLANGXX} --target=${ARCH}-pc-windows-msvc)
wirlo_writer_names(derived_gnu NM ${NM} ARCH ${ARCH} OBJECT ${work}/gnu.obj COMPILER ${CXX})

set(failures)
function(expect_same what actual_var expected_var)
  if(NOT "${${actual_var}}" STREQUAL "${${expected_var}}")
    list(JOIN ${actual_var} " | " actual)
    list(JOIN ${expected_var} " | " expected)
    set(failures ${failures} "${what} are '${actual}', expected '${expected}'" PARENT_SCOPE)
  endif()
endfunction()
foreach(abi msvc gnu)
  expect_same("${abi} names for ${ARCH}" derived_${abi} interface_${abi}_${ARCH})
endforeach()

# Each .def file's entries as "left right" pairs in its own syntax.
function(def_pairs out file separator)
  file(STRINGS ${file} lines REGEX "^  ")
  set(pairs)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^([^ ]+) ${separator} ([^ ]+)$")
      list(APPEND pairs "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    else()
      # One name alone is exported as itself.
      list(APPEND pairs "${line} ${line}")
    endif()
  endforeach()
  set(${out} ${pairs} PARENT_SCOPE)
endfunction()

set(expected_imports)
set(expected_exports)
foreach(ours theirs IN ZIP_LISTS derived_gnu derived_${ABI})
  list(APPEND expected_imports "${ours} ${theirs}")
  list(APPEND expected_exports "${theirs} ${ours}")
endforeach()
def_pairs(imports ${IMPORTS_DEF} "==")
def_pairs(exports ${EXPORTS_DEF} "=")
expect_same("${IMPORTS_DEF}'s pairs" imports expected_imports)
expect_same("${EXPORTS_DEF}'s pairs" exports expected_exports)

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "writer names (${ABI}):\n  ${failures}")
endif()
message(STATUS "writer names for ${ARCH} (${ABI}) as the compilers give them: ${derived_${ABI}}")
