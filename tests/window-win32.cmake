# The real window under Wine: a build of the updater whose built-in server is
# a loopback port, driven from outside by WindowDriver.exe, a small Win32
# program in the same Wine session that reads the window and its boxes and
# presses them; window/win32/window_test.py plays the server, runs both and
# keeps screenshots in tests/artifacts of the build folder. It needs the
# Wine session's environment (WINEPREFIX, DISPLAY) and skips without it.
if(UPDATE_GUI AND WIN32 AND TARGET update_resources AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(UPDATE_TEST_PORT 47813 CACHE STRING
      "Loopback port of the update server that the real-window tests play")
  # The Python tooling these tests and the end-to-end tests share
  # (tooling/updatetool) is found through its parent folder on PYTHONPATH.
  set(UPDATE_TOOLING_PATH ${CMAKE_CURRENT_SOURCE_DIR}/tooling)

  add_executable(update_loopback WIN32 ${PROJECT_SOURCE_DIR}/src/update.cpp
                                       ${PROJECT_SOURCE_DIR}/src/UpdateServerHost.cpp)
  target_compile_definitions(update_loopback PRIVATE
                             UPDATE_SERVER_HOST="127.0.0.1:${UPDATE_TEST_PORT}")
  target_link_libraries(update_loopback PRIVATE update_ui update_core update_resources)
  # Named as the real program is, since its title comes from its file name.
  set_target_properties(update_loopback PROPERTIES
    OUTPUT_NAME update SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/loopback)

  add_executable(WindowDriver ${CMAKE_CURRENT_SOURCE_DIR}/window/win32/WindowDriver.cpp)
  target_compile_definitions(WindowDriver PRIVATE UNICODE _UNICODE)
  target_link_libraries(WindowDriver PRIVATE update_ui comctl32 user32 version)

  add_dependencies(update_loopback TolvierStub)

  set(WIN32_WINDOW_SCENARIOS Start NoUpdate NetworkError ErrorBox CloseWhileWaiting
                             DownloadFailure Update)
  foreach(scenario ${WIN32_WINDOW_SCENARIOS})
    add_test(NAME Window.Win32.${scenario}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/window/win32/window_test.py
                     --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
                     --program $<TARGET_FILE:update_loopback>
                     --driver $<TARGET_FILE:WindowDriver>
                     --main-program $<TARGET_FILE:TolvierStub>
                     --port ${UPDATE_TEST_PORT}
                     --artifacts ${CMAKE_BINARY_DIR}/tests/artifacts
                     --scenario ${scenario})
    # Tests that play a server on the fixed port must never run at once, nor
    # two windows in the one Wine desktop.
    set_tests_properties(Window.Win32.${scenario} PROPERTIES
      RESOURCE_LOCK "loopback_port;wine_desktop"
      TIMEOUT 300
      SKIP_RETURN_CODE 77
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${UPDATE_TOOLING_PATH}")
  endforeach()
  # The installation stops every process named Tolvier.exe in the session:
  # never beside another test that keeps one running.
  set_tests_properties(Window.Win32.Update PROPERTIES
    RESOURCE_LOCK "loopback_port;wine_desktop;main_program")
endif()
