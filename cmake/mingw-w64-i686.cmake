# Cross-compiling a native 32-bit Windows program on Debian with mingw-w64.
#
# The posix thread model of the compiler is the one whose C++ library has
# std::thread, std::mutex and std::condition_variable; the win32 model lacks
# them in this GCC version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLET i686-w64-mingw32)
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
# their discovery are started through it.
find_program(UPDATE_WINE wine)
if(UPDATE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UPDATE_WINE})
endif()
