# The Windows programs a vendor ships start on Windows 7 SP1: their imports
# are read with objdump and checked against the DLLs and functions that
# Windows 7 SP1 has (imports/check_imports.py says what it covers). A program
# that imports what Windows 7 lacks shows that the check refuses it.
if(WIN32 AND CMAKE_OBJDUMP)
  set(shipped_programs "")
  foreach(target update_exe update_release_exe)
    if(TARGET ${target})
      list(APPEND shipped_programs $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  add_test(NAME Imports.ShippedProgramsRunOnWindows7
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/imports/check_imports.py
                   --objdump ${CMAKE_OBJDUMP} ${shipped_programs})

  # A fixture for the check, never run.
  add_executable(NewerImports ${CMAKE_CURRENT_SOURCE_DIR}/imports/NewerImports.cpp)
  target_link_libraries(NewerImports PRIVATE shcore)
  add_test(NAME Imports.NewerImportsAreRefused
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/imports/check_imports.py
                   --objdump ${CMAKE_OBJDUMP} $<TARGET_FILE:NewerImports>)
  set_tests_properties(Imports.NewerImportsAreRefused PROPERTIES
    PASS_REGULAR_EXPRESSION
    "imports kernel32.dll!GetSystemTimePreciseAsFileTime, which Windows 7 SP1 does not have; imports shcore.dll, which Windows 7 SP1 does not have")
endif()
