# Cross-compiling a native 64-bit Windows program on Debian with mingw-w64
# (what both toolchains share is in mingw-w64-common.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Windows programs built here run on this machine under Wine: the tests and
# their discovery are started through it. Debian's 64-bit loader is taken
# directly where it is, never the command "wine": with the 32-bit Wine
# beside it, that is the 32-bit loader, which runs a 64-bit program as a
# process of its own (so that the process a test starts is not the
# program's) and does not start at all on a machine that cannot run 32-bit
# programs.
find_program(UPDATE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(UPDATE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UPDATE_WINE64})
endif()
