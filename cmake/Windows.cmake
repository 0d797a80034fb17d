# What the Windows build needs beyond the toolchain file: the Boost and
# CLI11 headers and GoogleTest from Debian's packages, the Windows version
# the code is written for, static linking, and the program with its Win32
# binding.

# Windows 7 SP1 and later: the headers then refuse any function a newer
# Windows brought, so that nothing newer is imported by accident; what is
# worth having from a newer Windows is looked up at run time, with a fallback.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX
                        # System error texts as UTF-8, not in the ANSI code page.
                        BOOST_SYSTEM_USE_UTF8)

# One update.exe with nothing beside it: the C and C++ runtimes and the
# thread library are linked in, leaving only the DLLs every Windows has.
add_link_options(-static -static-libgcc -static-libstdc++)
# A 32-bit program may use 4 GiB of address space on 64-bit Windows, not 2:
# room for larger downloads held in memory. Nothing here takes pointers for
# signed numbers.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_link_options(-Wl,--large-address-aware)
endif()

# Boost is header-only for what is used (Asio, Beast), and the cross
# compiler's search path has no Boost. Debian's headers are reached through
# a folder that holds nothing but a link to them: the whole /usr/include
# would bring the host's C library headers in front of the cross ones.
set(UPDATE_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
if(NOT EXISTS /usr/include/boost/version.hpp)
  message(FATAL_ERROR "Boost headers not found in /usr/include/boost (libboost1.81-dev)")
endif()
file(MAKE_DIRECTORY ${UPDATE_BOOST_INCLUDE})
file(CREATE_LINK /usr/include/boost ${UPDATE_BOOST_INCLUDE}/boost SYMBOLIC)
add_library(update_boost_headers INTERFACE)
target_include_directories(update_boost_headers SYSTEM INTERFACE ${UPDATE_BOOST_INCLUDE})
add_library(Boost::headers ALIAS update_boost_headers)

# CLI11, for the publisher's program, is header-only as well; its headers
# are reached the same way, through a folder holding only a link to them.
# Without them update-release.exe is not built (see the top CMakeLists.txt).
if(EXISTS /usr/include/CLI/CLI.hpp)
  set(UPDATE_CLI11_INCLUDE ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${UPDATE_CLI11_INCLUDE})
  file(CREATE_LINK /usr/include/CLI ${UPDATE_CLI11_INCLUDE}/CLI SYMBOLIC)
  add_library(update_cli11_headers INTERFACE)
  target_include_directories(update_cli11_headers SYSTEM INTERFACE ${UPDATE_CLI11_INCLUDE})
  add_library(CLI11::CLI11 ALIAS update_cli11_headers)
endif()

# GoogleTest is built from the sources Debian's googletest package installs.
set(UPDATE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
macro(update_add_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${UPDATE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Not our code: its warnings are not ours to fix, even under -Werror.
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -w)
  endforeach()
endmacro()

# The Win32 binding in src/ui/win32/ (update_ui) and the resources of every
# program made from the entry (update_resources: icon, manifest, version
# information), one object library linked straight into each such program:
# an archive member that nothing refers to would be dropped by the linker.
function(update_add_windows_binding)
  set(ui_folder ${PROJECT_SOURCE_DIR}/src/ui/win32)
  file(GLOB ui_sources CONFIGURE_DEPENDS ${ui_folder}/*.cpp)
  if(NOT ui_sources)
    message(STATUS "No Win32 binding in src/ui/win32: update.exe is not built")
    return()
  endif()
  enable_language(RC)
  add_library(update_ui STATIC ${ui_sources})
  target_compile_definitions(update_ui PUBLIC UNICODE _UNICODE)
  target_link_libraries(update_ui PUBLIC update_core comctl32 gdi32 user32)

  set(UPDATE_WIN32_RESOURCE_DIR ${ui_folder})
  # The manifest names the program's processor: Windows refuses to start a
  # program whose manifest names another one.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(UPDATE_WIN32_PROCESSOR x86)
  else()
    set(UPDATE_WIN32_PROCESSOR amd64)
  endif()
  set(UPDATE_WIN32_MANIFEST ${CMAKE_BINARY_DIR}/update.manifest)
  configure_file(${ui_folder}/update.manifest ${UPDATE_WIN32_MANIFEST} @ONLY)
  configure_file(${ui_folder}/update.rc.in ${CMAKE_BINARY_DIR}/update.rc @ONLY)
  add_library(update_resources OBJECT ${CMAKE_BINARY_DIR}/update.rc)
  set_source_files_properties(${CMAKE_BINARY_DIR}/update.rc PROPERTIES
    OBJECT_DEPENDS "${ui_folder}/update.ico;${UPDATE_WIN32_MANIFEST}")
endfunction()
