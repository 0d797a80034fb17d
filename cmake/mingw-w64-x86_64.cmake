# Cross-compiling a native 64-bit Windows program on Debian with mingw-w64.
#
# The posix thread model of the compiler is the one whose C++ library has
# std::thread, std::mutex and std::condition_variable; the win32 model lacks
# them in this GCC version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross environment only; programs used
# while building (Python, the shell) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run on this machine under Wine: the tests and
# their discovery are started through it. Debian's 64-bit loader is taken
# directly where it is: with the 32-bit Wine beside it, the command "wine"
# is the 32-bit loader, which runs a 64-bit program as a process of its own,
# so that the process a test starts is not the program's.
find_program(UPDATE_WINE64 NAMES wine64 wine PATHS /usr/lib/wine)
if(UPDATE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UPDATE_WINE64})
endif()
