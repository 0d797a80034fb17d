# End-to-end tests of the Windows build: the scenarios of e2e/e2e_test.py,
# the same as for the Linux build, with the loopback build of the updater run
# under Wine against Debian's nginx on the loopback port ${UPDATE_TEST_PORT}
# (nginx runs on Linux, outside Wine; the Python side starts it). The window
# is driven by WindowDriver.exe through the tooling package's Wine driver.
# Run them inside the Wine session (tests/wine/session), which gives the
# prefix, the display, the code page 936 and an unprivileged user; without it
# they skip.
#
# The main program is the Windows stand-in in two releases that tell
# themselves apart by their marks: TolvierStub (1.0, installed) and
# TolvierStubNew (2.0, published), built from the same source.
if(UPDATE_GUI AND WIN32 AND TARGET update_loopback AND TARGET WindowDriver
   AND CMAKE_CROSSCOMPILING_EMULATOR)
  add_executable(TolvierStubNew ${CMAKE_CURRENT_LIST_DIR}/support/programs/TolvierStub_win32.cpp)
  target_compile_definitions(TolvierStubNew PRIVATE TOLVIER_STUB_VERSION="2.0")
  set_target_properties(TolvierStubNew PROPERTIES
    OUTPUT_NAME Tolvier
    SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/programs-2.0)
  add_dependencies(update_loopback TolvierStubNew WindowDriver)

  foreach(scenario FullUpdate NoNewerVersion ServerDown MissingFile ReadOnlyTarget
                   CloseDuringDownload)
    add_test(NAME E2E.Win32.${scenario}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/e2e_test.py
                     --system wine
                     --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
                     --window-driver $<TARGET_FILE:WindowDriver>
                     --program $<TARGET_FILE:update_loopback>
                     --stub $<TARGET_FILE:TolvierStub>
                     --new-stub $<TARGET_FILE:TolvierStubNew>
                     --port ${UPDATE_TEST_PORT}
                     --template ${PROJECT_SOURCE_DIR}/demo/nginx.conf.in
                     --artifacts ${CMAKE_BINARY_DIR}/tests/artifacts
                     --scenario ${scenario})
    # One server on the fixed port, one window in the Wine desktop at a time;
    # the installation stops every Tolvier.exe of the session.
    set_tests_properties(E2E.Win32.${scenario} PROPERTIES
      RESOURCE_LOCK "loopback_port;wine_desktop;main_program"
      TIMEOUT 300
      SKIP_RETURN_CODE 77
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${UPDATE_TOOLING_PATH}")
  endforeach()

  # A signing updater for the same port, with the public key of the tests'
  # own signing key (e2e/test-signing.key, published: for tests only), and
  # update-release.exe making, signing and checking the release.
  if(TARGET update_release_exe)
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test-signing.key test_key_line REGEX "^public=")
    string(REPLACE "public=" "" UPDATE_TEST_PUBLIC_KEY "${test_key_line}")
    add_executable(update_loopback_signed WIN32 ${PROJECT_SOURCE_DIR}/src/update.cpp
                                                ${PROJECT_SOURCE_DIR}/src/UpdateServerHost.cpp)
    update_program_identity(update_loopback_signed "127.0.0.1:${UPDATE_TEST_PORT}"
                            "${UPDATE_TEST_PUBLIC_KEY}")
    target_link_libraries(update_loopback_signed PRIVATE update_ui update_core update_resources)
    set_target_properties(update_loopback_signed PROPERTIES
      OUTPUT_NAME update SUFFIX ".exe"
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/loopback-signed)
    add_dependencies(update_loopback_signed TolvierStub TolvierStubNew WindowDriver)
    add_test(NAME E2E.Win32.SignedRelease
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/release_test.py
                     --scenario SignedRelease
                     --system wine
                     --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
                     --window-driver $<TARGET_FILE:WindowDriver>
                     --tool $<TARGET_FILE:update_release_exe>
                     --program $<TARGET_FILE:update_loopback_signed>
                     --stub $<TARGET_FILE:TolvierStub>
                     --new-stub $<TARGET_FILE:TolvierStubNew>
                     --port ${UPDATE_TEST_PORT}
                     --template ${PROJECT_SOURCE_DIR}/demo/nginx.conf.in
                     --artifacts ${CMAKE_BINARY_DIR}/tests/artifacts)
    set_tests_properties(E2E.Win32.SignedRelease PROPERTIES
      RESOURCE_LOCK "loopback_port;wine_desktop;main_program"
      TIMEOUT 300
      SKIP_RETURN_CODE 77
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${UPDATE_TOOLING_PATH}")
  endif()
endif()
