# Cross-compiling a native 32-bit Windows program on Debian with mingw-w64
# (what both toolchains share is in mingw-w64-common.cmake). The program
# runs on 32-bit and 64-bit Windows alike.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Windows programs built here run under Wine's 32-bit loader (Debian's
# wine32), named by path: the tests and their discovery are started through
# it, in a 32-bit prefix (tests/wine/session). Building needs no 32-bit
# program to run, so the tree builds on a machine that cannot run them
# (scripts/probe-32-bit); only its tests need one that can.
find_program(UPDATE_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(UPDATE_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UPDATE_WINE32})
endif()
