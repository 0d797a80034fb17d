# Scenario tests: Python scripts that run a build of the updater in its real
# window, drive the window from outside through the tooling package
# (tooling/updatetool) and play or start the update server on a loopback
# port; each scenario is one test, and a scenario that cannot run here (no
# display, no nginx, no Wine session) skips with its reason printed.
#   Window.<scenario>  window/window_test.py: the window against a server
#                      the script plays, every scenario on both systems;
#   E2E.<scenario>     e2e/e2e_test.py, release_test.py, poornet_test.py and
#                      signing_test.py: the whole job
#                      against Debian's nginx with the demo's configuration
#                      template, the stand-in main program in a program folder.
# On Linux they use $DISPLAY (scripts/test gives it an Xvfb one) and read the
# window through the accessibility bus of a D-Bus session of their own. The
# Windows build's are named <group>.Win32.<scenario> and run under Wine with
# WindowDriver.exe, a small Win32 program in the same Wine session that reads
# the window and its boxes and presses them; they need the Wine session's
# environment (tests/wine/session: prefix, display, code page 936, an
# unprivileged user).
if(NOT UPDATE_GUI OR NOT TARGET update_ui OR (WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR))
  return()
endif()

# Both fixed ports lie below Linux's range of ports the system hands out to
# outgoing connections and to servers started on a free port (32768 and up):
# a connection of an earlier scenario, or the nginx of one, can then never
# hold them when a server must listen there.
set(UPDATE_TEST_PORT 28713 CACHE STRING
    "Loopback port of the update server that the scenario tests play or start")
# A second fixed port: the server of a manifest mirror that a test program
# is built with (update_loopback_mirrored). Every scenario test holds the
# lock loopback_port, which covers it too.
set(UPDATE_TEST_MIRROR_PORT 28714 CACHE STRING
    "Loopback port of the manifest mirror that the mirrored test updater asks after its own server")

# The updater whose built-in server is the loopback port.
update_add_program(update_loopback HOST "127.0.0.1:${UPDATE_TEST_PORT}"
                   FOLDER ${CMAKE_BINARY_DIR}/tests/loopback)
add_dependencies(update_loopback TolvierStub)

if(WIN32)
  add_executable(WindowDriver ${CMAKE_CURRENT_SOURCE_DIR}/window/win32/WindowDriver.cpp)
  target_compile_definitions(WindowDriver PRIVATE UNICODE _UNICODE)
  target_link_libraries(WindowDriver PRIVATE update_ui comctl32 user32 version)
  # The stand-in main program in a second release (2.0, published) that
  # tells itself apart from TolvierStub (1.0, installed) by its marks.
  add_executable(TolvierStubNew ${CMAKE_CURRENT_LIST_DIR}/support/programs/TolvierStub_win32.cpp)
  target_compile_definitions(TolvierStubNew PRIVATE TOLVIER_STUB_VERSION="2.0")
  set_target_properties(TolvierStubNew PROPERTIES
    OUTPUT_NAME Tolvier
    SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/programs-2.0)
  add_dependencies(update_loopback TolvierStubNew WindowDriver)
  set(new_stub --new-stub $<TARGET_FILE:TolvierStubNew>)
endif()

# update_add_scenario_test(<group> <scenario> SCRIPT <script> TIMEOUT <seconds>
#                          LOCKS <resource locks> ARGUMENTS <the script's own>)
# The test <group>.<scenario> (Windows build: <group>.Win32.<scenario>): the
# script with --system, --scenario, --port and --artifacts, and under Wine
# the Wine loader and the window driver. Every scenario test plays or starts
# the server on the fixed port (lock loopback_port), and under Wine shows its
# window in the one Wine desktop (lock wine_desktop); LOCKS adds the others.
# TIMEOUT is Linux's; Wine is given 300 s.
function(update_add_scenario_test group scenario)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SCRIPT;TIMEOUT" "LOCKS;ARGUMENTS")
  set(locks loopback_port ${arg_LOCKS})
  set(environment PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/tooling)
  if(WIN32)
    set(name ${group}.Win32.${scenario})
    set(command /usr/bin/python3 ${arg_SCRIPT} --system wine
                --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
                --window-driver $<TARGET_FILE:WindowDriver>)
    list(APPEND locks wine_desktop)
    set(timeout 300)
  else()
    set(name ${group}.${scenario})
    set(command dbus-run-session -- /usr/bin/python3 ${arg_SCRIPT} --system linux)
    list(APPEND environment GDK_GL=disable NO_AT_BRIDGE=0)
    set(timeout ${arg_TIMEOUT})
  endif()
  add_test(NAME ${name}
           COMMAND ${command} ${arg_ARGUMENTS}
                   --port ${UPDATE_TEST_PORT}
                   --artifacts ${CMAKE_BINARY_DIR}/tests/artifacts
                   --scenario ${scenario})
  set_tests_properties(${name} PROPERTIES
    RESOURCE_LOCK "${locks}"
    TIMEOUT ${timeout}
    SKIP_RETURN_CODE 77
    ENVIRONMENT "${environment}")
endfunction()

# The installation stops every process named Tolvier.exe on the machine (under
# Wine: in the session), and a stand-in that must stay running would fall to
# any other test that does: the scenarios that install or keep one running
# never run beside another such test (lock main_program).

# The window: every scenario on both systems.
foreach(scenario Start NoUpdate NetworkError ErrorBox CloseWhileWaiting DownloadFailure Update)
  set(locks "")
  if(scenario STREQUAL "Update")
    set(locks main_program)
  endif()
  update_add_scenario_test(Window ${scenario} SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/window/window_test.py
                           TIMEOUT 180
                           LOCKS ${locks}
                           ARGUMENTS --program $<TARGET_FILE:update_loopback>
                                     --main-program $<TARGET_FILE:TolvierStub>)
endforeach()

# Only Windows asks for rights to write a program folder; on Linux such a
# folder fails where it is written (the scenario ErrorBox shows how).
if(WIN32)
  update_add_scenario_test(Window ProgramFolderNotWritable
                           SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/window/window_test.py
                           TIMEOUT 180
                           ARGUMENTS --program $<TARGET_FILE:update_loopback>
                                     --main-program $<TARGET_FILE:TolvierStub>)
endif()

# The whole job against nginx. Under Wine every scenario keeps the stand-in
# running in the session.
set(e2e_arguments --stub $<TARGET_FILE:TolvierStub> ${new_stub}
                  --template ${PROJECT_SOURCE_DIR}/demo/nginx.conf.in)
foreach(scenario FullUpdate NoNewerVersion ServerDown MissingFile ReadOnlyTarget
                 CloseDuringDownload)
  set(locks "")
  if(WIN32 OR scenario MATCHES "^(FullUpdate|CloseDuringDownload|MissingFile|ReadOnlyTarget)$")
    set(locks main_program)
  endif()
  update_add_scenario_test(E2E ${scenario} SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/e2e/e2e_test.py
                           TIMEOUT 120 LOCKS ${locks}
                           ARGUMENTS --program $<TARGET_FILE:update_loopback> ${e2e_arguments})
endforeach()

# The publisher's program update-release makes a release, signs and checks
# it, and the real updater installs it. The signing scenario runs a signing
# updater for the same port, built with the public key of the tests' own
# signing key (e2e/test-signing.key, published: for tests only). Under Wine
# the signed release alone.
if(TARGET update_release_exe)
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test-signing.key test_key_line REGEX "^public=")
  string(REPLACE "public=" "" UPDATE_TEST_PUBLIC_KEY "${test_key_line}")
  update_add_program(update_loopback_signed HOST "127.0.0.1:${UPDATE_TEST_PORT}"
                     KEYS "${UPDATE_TEST_PUBLIC_KEY}"
                     FOLDER ${CMAKE_BINARY_DIR}/tests/loopback-signed)
  # The same with manifest mirrors of its own: first one where nothing
  # listens (port 1), then the mirror's server on the second test port.
  set(test_manifest_mirror "http://127.0.0.1:${UPDATE_TEST_MIRROR_PORT}/mirror/")
  update_add_program(update_loopback_mirrored HOST "127.0.0.1:${UPDATE_TEST_PORT}"
                     KEYS "${UPDATE_TEST_PUBLIC_KEY}"
                     MIRRORS "http://127.0.0.1:1/down/" "${test_manifest_mirror}"
                     FOLDER ${CMAKE_BINARY_DIR}/tests/loopback-mirrored)
  add_dependencies(update_loopback_signed TolvierStub)
  add_dependencies(update_loopback_mirrored TolvierStub)
  if(WIN32)
    add_dependencies(update_loopback_signed TolvierStubNew WindowDriver)
    add_dependencies(update_loopback_mirrored TolvierStubNew WindowDriver)
    set(release_scenarios SignedRelease)
  else()
    set(release_scenarios PublishedRelease SignedRelease)
  endif()
  foreach(scenario ${release_scenarios})
    set(program update_loopback)
    if(scenario STREQUAL "SignedRelease")
      set(program update_loopback_signed)
    endif()
    update_add_scenario_test(E2E ${scenario} SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/e2e/release_test.py
                             TIMEOUT 120 LOCKS main_program
                             ARGUMENTS --tool $<TARGET_FILE:update_release_exe>
                                       --program $<TARGET_FILE:${program}> ${e2e_arguments})
  endforeach()

  # The signing updater on a poor network, on both systems: the releases
  # signed with the tests' key, nginx on a free port behind the proxy
  # (tooling/updatetool/poornet.py) that listens on the updater's port and
  # cuts, slows down or falsifies what nginx answers.
  foreach(scenario PoorNetCuts PoorNetKill PoorNetBrokenRange PoorNetMirrors)
    update_add_scenario_test(E2E ${scenario} SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/e2e/poornet_test.py
                             TIMEOUT 120 LOCKS main_program
                             ARGUMENTS --tool $<TARGET_FILE:update_release_exe>
                                       --program $<TARGET_FILE:update_loopback_signed>
                                       ${e2e_arguments})
  endforeach()

  # A vendor's signing updaters, on both systems: one built with manifest
  # mirrors takes the signed release from the mirror when its own server is
  # down or serves a manifest signed by another key; and the plain updater
  # installs a release whose update.exe is the signing build, which then
  # refuses unsigned releases and installs signed ones.
  set(signing_script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/signing_test.py)
  update_add_scenario_test(E2E ManifestMirrors SCRIPT ${signing_script}
                           TIMEOUT 120 LOCKS main_program
                           ARGUMENTS --tool $<TARGET_FILE:update_release_exe>
                                     --program $<TARGET_FILE:update_loopback_mirrored>
                                     --manifest-mirror ${test_manifest_mirror}
                                     ${e2e_arguments})
  update_add_scenario_test(E2E MoveToSigning SCRIPT ${signing_script}
                           TIMEOUT 120 LOCKS main_program
                           ARGUMENTS --tool $<TARGET_FILE:update_release_exe>
                                     --program $<TARGET_FILE:update_loopback>
                                     --signing-program $<TARGET_FILE:update_loopback_signed>
                                     ${e2e_arguments})
endif()
