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

# The updater's loopback build comes from the real-window tests' fragment.
if(UPDATE_GUI AND NOT WIN32 AND TARGET update_release_exe)
  add_test(NAME E2E.PublishedRelease
           COMMAND dbus-run-session -- /usr/bin/python3
                   ${CMAKE_CURRENT_SOURCE_DIR}/e2e/release_test.py
                   --tool $<TARGET_FILE:update_release_exe>
                   --program $<TARGET_FILE:update_loopback>
                   --stub $<TARGET_FILE:TolvierStub>
                   --port ${UPDATE_TEST_PORT}
                   --template ${PROJECT_SOURCE_DIR}/demo/nginx.conf.in
                   --artifacts ${CMAKE_BINARY_DIR}/tests/artifacts)
  # It stops and starts Tolvier.exe and plays the server on the fixed port.
  set_tests_properties(E2E.PublishedRelease PROPERTIES
    RESOURCE_LOCK "loopback_port;main_program"
    TIMEOUT 120
    SKIP_RETURN_CODE 77
    ENVIRONMENT "GDK_GL=disable;NO_AT_BRIDGE=0;PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${UPDATE_TOOLING_PATH}")
endif()
