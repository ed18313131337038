# What `cmake --install` puts where, for hosts that build against the
# plug-in: the libraries side by side in the platform's library folder (the
# plug-in finds the writer beside itself) or, on Windows, the DLLs side by
# side in bin/, where the loader looks beside a host, and their import
# libraries in lib/; the public headers under
# include/wirlokzd/, one pkg-config file per library, and a CMake package
# with the imported targets WirloKZD::plugin, WirloKZD::kzdlib2 and
# WirloKZD::reader, and the Python package kzd on the reader.
include(CMakePackageConfigHelpers)

set(WIRLO_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/include/vt_entry.h
  ${PROJECT_SOURCE_DIR}/include/kzd_api.h
  ${PROJECT_SOURCE_DIR}/include/kzd_writer.h
  ${PROJECT_SOURCE_DIR}/kzdlib2/include/kzd_last_error.h
  ${PROJECT_SOURCE_DIR}/kzdlib2/include/kzd_timing.h
  ${PROJECT_SOURCE_DIR}/kzdlib2/include/kzd_verify.h
  ${PROJECT_SOURCE_DIR}/kzdlib2/include/kzd_read.h)
# kzd::Reader is exported by the Linux library only.
if(NOT WIN32)
  list(APPEND WIRLO_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/kzdlib2/include/kzd_reader.h)
endif()
set_target_properties(WirloKZD PROPERTIES EXPORT_NAME plugin)
set_target_properties(KZDLib2 PROPERTIES EXPORT_NAME kzdlib2)
set_target_properties(KZDReader PROPERTIES EXPORT_NAME reader)
set(WIRLO_PACKAGE_TARGETS WirloKZD KZDLib2 KZDReader)
# Global so that the header checks in tests/ see the same list.
set_property(GLOBAL PROPERTY WIRLO_PUBLIC_HEADERS ${WIRLO_PUBLIC_HEADERS})

# Hosts include <wirlokzd/vt_entry.h>: our headers' names are common words.
foreach(target IN LISTS WIRLO_PACKAGE_TARGETS)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
# Where a shared library's file goes (a DLL is a RUNTIME file, in bin/): the
# Python package finds the reader there.
if(WIN32)
  set(WIRLO_SHARED_LIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(WIRLO_SHARED_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS ${WIRLO_PACKAGE_TARGETS} EXPORT WirloKZDTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${WIRLO_SHARED_LIBRARY_DIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${WIRLO_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wirlokzd)

set(WIRLO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/WirloKZD)
install(EXPORT WirloKZDTargets NAMESPACE WirloKZD:: DESTINATION ${WIRLO_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/WirloKZDConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/WirloKZDConfig.cmake
  INSTALL_DESTINATION ${WIRLO_CMAKE_PACKAGE_DIR})
# A host written for 1.x builds against any 1.x: the soname changes with the
# major version only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/WirloKZDConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/WirloKZDConfig.cmake
  ${PROJECT_BINARY_DIR}/package/WirloKZDConfigVersion.cmake
  DESTINATION ${WIRLO_CMAKE_PACKAGE_DIR})

# The .pc files find the prefix from their own place, so that an installed
# tree can be moved, or installed with `cmake --install --prefix` elsewhere
# than it was configured for.
set(WIRLO_PKG_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH WIRLO_PC_PREFIX_FROM_PC_DIR /${WIRLO_PKG_CONFIG_DIR} /)
string(REGEX REPLACE "/$" "" WIRLO_PC_PREFIX_FROM_PC_DIR ${WIRLO_PC_PREFIX_FROM_PC_DIR})
function(wirlo_pkg_config_file library description)
  set(PC_LIBRARY ${library})
  set(PC_DESCRIPTION ${description})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${PROJECT_BINARY_DIR}/package/${library}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${library}.pc DESTINATION ${WIRLO_PKG_CONFIG_DIR})
endfunction()
wirlo_pkg_config_file(WirloKZD "The WirloKZD frame-output plug-in: VTOpen, VTWrite, VTClose")
wirlo_pkg_config_file(KZDLib2 "The KZD writer library (stand-in), with KZDLastError")
wirlo_pkg_config_file(KZDReader "Reads and verifies KZD files: the read API (kzd_read.h), KZDVerifyFile and kzd::Reader")

add_subdirectory(${PROJECT_SOURCE_DIR}/python ${PROJECT_BINARY_DIR}/python)
