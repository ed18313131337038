# Windows x86 (32-bit) with Debian's mingw-w64 cross compiler, for 32-bit
# hosts, which load only 32-bit DLLs; the test programs run under 32-bit Wine:
#   cmake -S . -B build-windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(WIRLO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Debian's wine runs 32-bit programs only with wine32:i386 installed; without
# it every test would fail with a loader message.
find_program(WIRLO_WINE32_LOADER wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT WIRLO_WINE32_LOADER)
  message(FATAL_ERROR "32-bit Wine is missing: scripts/install-deps.sh windows installs it")
endif()
