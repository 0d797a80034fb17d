# The publisher's program update-release: its test programs link its
# library; one end-to-end test makes a release with it, serves it with nginx,
# checks it and installs it with the real updater (e2e/release_test.py, with
# the end-to-end tests' stage and the tooling package).
foreach(name ReleaseMakeTest ReleaseMakePosixTest ReleaseMakeWin32Test ReleaseCheckTest
             ReleaseSigningTest)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE update_release)
  endif()
endforeach()

# The updater's loopback build comes from the real-window tests' fragment;
# the signing scenario runs a signing build for the same port, made with the
# public key of the tests' own signing key (e2e/test-signing.key, published:
# for tests only).
if(UPDATE_GUI AND NOT WIN32 AND TARGET update_release_exe)
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test-signing.key test_key_line REGEX "^public=")
  string(REPLACE "public=" "" UPDATE_TEST_PUBLIC_KEY "${test_key_line}")
  add_executable(update_loopback_signed ${PROJECT_SOURCE_DIR}/src/update.cpp
                                        ${PROJECT_SOURCE_DIR}/src/UpdateServerHost.cpp)
  update_program_identity(update_loopback_signed "127.0.0.1:${UPDATE_TEST_PORT}"
                          "${UPDATE_TEST_PUBLIC_KEY}")
  target_link_libraries(update_loopback_signed PRIVATE update_ui update_core)
  set_target_properties(update_loopback_signed PROPERTIES
    OUTPUT_NAME update SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/loopback-signed)
  add_dependencies(update_loopback_signed TolvierStub)

  foreach(scenario PublishedRelease SignedRelease)
    set(program update_loopback)
    if(scenario STREQUAL "SignedRelease")
      set(program update_loopback_signed)
    endif()
    add_test(NAME E2E.${scenario}
             COMMAND dbus-run-session -- /usr/bin/python3
                     ${CMAKE_CURRENT_SOURCE_DIR}/e2e/release_test.py
                     --scenario ${scenario}
                     --tool $<TARGET_FILE:update_release_exe>
                     --program $<TARGET_FILE:${program}>
                     --stub $<TARGET_FILE:TolvierStub>
                     --port ${UPDATE_TEST_PORT}
                     --template ${PROJECT_SOURCE_DIR}/demo/nginx.conf.in
                     --artifacts ${CMAKE_BINARY_DIR}/tests/artifacts)
    # It stops and starts Tolvier.exe and plays the server on the fixed port.
    set_tests_properties(E2E.${scenario} PROPERTIES
      RESOURCE_LOCK "loopback_port;main_program"
      TIMEOUT 120
      SKIP_RETURN_CODE 77
      ENVIRONMENT "GDK_GL=disable;NO_AT_BRIDGE=0;PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${UPDATE_TOOLING_PATH}")
  endforeach()
endif()
