# What the Windows toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and WIRLO_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GCC 12's win32 one has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${WIRLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WIRLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WIRLO_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw tree only, never from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${WIRLO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC, C++ and thread runtimes are linked in, so that every DLL and
# program needs nothing but system DLLs (and the writer library).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
endforeach()

# CTest and test discovery run the programs under Wine, headless, in a
# prefix of the build tree's own, with English system messages whatever the
# developer's locale, and UTF-8 for names on the Linux side (in plain C,
# Wine cannot create a file whose name is not ASCII). The build creates the
# prefix once (see wine_tests.cmake).
find_program(WIRLO_WINE NAMES wine wine64 REQUIRED)
set(WIRLO_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEPREFIX=${WIRLO_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
    ${WIRLO_WINE})
