# The names the writer library's three functions pass between DLLs under on
# Windows. They are decorated, and the decoration is the compiler's that
# built the host's KZDLib2.dll, not ours: the plug-in imports, and the
# stand-in writer and the test double export, the names of the compiler
# WIRLO_WRITER_ABI names. Both sets of names are derived here from
# include/kzd_writer.h by the compilers themselves:
# - ours: what mingw's g++ calls the declarations, the symbols the plug-in's
#   objects refer to;
# - the library's: msvc, clang for Visual C++'s ABI (which needs no Windows
#   SDK for a file that includes nothing); gnu, mingw's g++ again.
# Two .def files pair each of ours with the library's name. The imports'
# (`ours == theirs`) make a dlltool import library, which is what the plug-in
# and every test program link, so that the plug-in needs nothing of the
# stand-in to bind to a host's KZDLib2.dll. The exports' (`theirs = ours`)
# link the stand-in and the test double, which so export exactly those names,
# listed in the order a loader's binary search needs (ld orders `==` entries
# by our name instead).
set(WIRLO_WRITER_ABI msvc CACHE STRING
  "Decorated names of the host's KZDLib2.dll: msvc (built with Visual C++) or gnu (built with mingw's GCC)")
set_property(CACHE WIRLO_WRITER_ABI PROPERTY STRINGS msvc gnu)
if(NOT WIRLO_WRITER_ABI MATCHES "^(msvc|gnu)$")
  message(FATAL_ERROR "WIRLO_WRITER_ABI is '${WIRLO_WRITER_ABI}': it must be msvc or gnu")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/writer_names.cmake)
set(WIRLO_WRITER_ABI_DIR ${CMAKE_BINARY_DIR}/writer_abi)
file(MAKE_DIRECTORY ${WIRLO_WRITER_ABI_DIR})
# A changed header must give new names.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${WIRLO_WRITER_PROBE} ${WIRLO_WRITER_HEADERS}/kzd_writer.h)

# mingw's g++ for the arch, as the toolchain file set it.
wirlo_writer_names(wirlo_our_writer_names NM ${CMAKE_NM} ARCH ${CMAKE_SYSTEM_PROCESSOR}
  OBJECT ${WIRLO_WRITER_ABI_DIR}/probe-gnu.obj COMPILER ${CMAKE_CXX_COMPILER})
if(WIRLO_WRITER_ABI STREQUAL "msvc")
  find_program(WIRLO_CLANGXX NAMES clang++ clang++-14 REQUIRED)
  wirlo_writer_names(WIRLO_WRITER_IMPORT_NAMES NM ${CMAKE_NM} ARCH ${CMAKE_SYSTEM_PROCESSOR}
    OBJECT ${WIRLO_WRITER_ABI_DIR}/probe-msvc.obj
    COMPILER ${WIRLO_CLANGXX} --target=${CMAKE_SYSTEM_PROCESSOR}-pc-windows-msvc)
else()
  set(WIRLO_WRITER_IMPORT_NAMES ${wirlo_our_writer_names})
endif()
message(STATUS "The writer's functions pass as (${WIRLO_WRITER_ABI}): ${WIRLO_WRITER_IMPORT_NAMES}")
# The same, separated by commas, for the tests that read the DLLs' tables.
list(JOIN WIRLO_WRITER_IMPORT_NAMES "," WIRLO_WRITER_IMPORT_LIST)

set(WIRLO_WRITER_IMPORTS_DEF ${WIRLO_WRITER_ABI_DIR}/KZDLib2-imports.def)
set(WIRLO_WRITER_EXPORTS_DEF ${WIRLO_WRITER_ABI_DIR}/KZDLib2-exports.def)
set(imports_text "LIBRARY \"KZDLib2.dll\"\nEXPORTS\n")
set(exports_text "EXPORTS\n")
foreach(ours theirs IN ZIP_LISTS wirlo_our_writer_names WIRLO_WRITER_IMPORT_NAMES)
  string(APPEND imports_text "  ${ours} == ${theirs}\n")
  if(ours STREQUAL theirs)
    string(APPEND exports_text "  ${ours}\n")
  else()
    string(APPEND exports_text "  ${theirs} = ${ours}\n")
  endif()
endforeach()
# Rewritten only when they change, so that nothing relinks for nothing.
foreach(kind imports exports)
  string(TOUPPER ${kind} kind_upper)
  file(WRITE ${WIRLO_WRITER_${kind_upper}_DEF}.new "${${kind}_text}")
  configure_file(${WIRLO_WRITER_${kind_upper}_DEF}.new ${WIRLO_WRITER_${kind_upper}_DEF} COPYONLY)
endforeach()

# The import library of the writer's functions.
set(WIRLO_WRITER_IMPORT_LIBRARY ${WIRLO_WRITER_ABI_DIR}/libKZDLib2-imports.a)
add_custom_command(OUTPUT ${WIRLO_WRITER_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${WIRLO_WRITER_IMPORTS_DEF} --dllname KZDLib2.dll
    --output-lib ${WIRLO_WRITER_IMPORT_LIBRARY}
  DEPENDS ${WIRLO_WRITER_IMPORTS_DEF}
  COMMENT "Making the import library of KZDLib2.dll's ${WIRLO_WRITER_ABI} names"
  VERBATIM)
add_custom_target(kzd_writer_import_library DEPENDS ${WIRLO_WRITER_IMPORT_LIBRARY})
add_library(kzd_writer_imports INTERFACE)
target_link_libraries(kzd_writer_imports INTERFACE ${WIRLO_WRITER_IMPORT_LIBRARY})
add_dependencies(kzd_writer_imports kzd_writer_import_library)

# Links TARGET, a DLL that defines the writer's functions, so that it exports
# them under the chosen names only (kzd_writer.h gives them no dllexport).
# Its own import library then holds those names, which our compiler's code
# does not call, so whatever links TARGET in this build gets the writer's
# import library too.
function(wirlo_export_writer_names target)
  target_link_options(${target} PRIVATE ${WIRLO_WRITER_EXPORTS_DEF})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${WIRLO_WRITER_EXPORTS_DEF})
  target_link_libraries(${target} INTERFACE $<BUILD_INTERFACE:kzd_writer_imports>)
endfunction()
