# The test suite's Windows needs, included by tests/CMakeLists.txt when the
# build targets Windows.

# No GoogleTest is packaged for mingw: Debian's sources, built with the cross
# compiler, give the GTest::gtest and GTest::gtest_main targets that
# find_package(GTest) would.
set(INSTALL_GTEST OFF)
set(BUILD_GMOCK OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Listing a program's tests means starting it, which under Wine is slow:
# ctest lists them when it runs, and only for programs that changed, rather
# than every build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

if(WIRLO_WINEPREFIX)
  # The prefix is created once, by the build, so that neither the first test
  # nor several tests at once set it up. The registry reaches the disk when
  # the Wine server ends, which the build waits for.
  find_program(WIRLO_WINESERVER wineserver REQUIRED)
  add_custom_command(OUTPUT ${WIRLO_WINEPREFIX}/system.reg
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WIRLO_WINEPREFIX} ${WIRLO_WINESERVER} --wait
    COMMENT "Creating the Wine prefix the tests run in"
    VERBATIM)
  add_custom_target(wine_prefix ALL DEPENDS ${WIRLO_WINEPREFIX}/system.reg)
endif()
