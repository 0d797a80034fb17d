# The publisher's program update-release: its test programs link its
# library (its end-to-end tests are in scenarios.cmake).
foreach(name ReleaseMakeTest ReleaseMakePosixTest ReleaseMakeWin32Test ReleaseCheckTest
             ReleaseSigningTest)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE update_release)
  endif()
endforeach()

# The checks a configuration makes of the keys and host that every program
# is built with; they run on the host, so the Linux tree runs them.
if(NOT WIN32)
  add_test(NAME BuildIdentity.ConfigureChecks
           COMMAND ${CMAKE_COMMAND} -DSOURCE_FOLDER=${PROJECT_SOURCE_DIR}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/BuildIdentityTest.cmake
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()

# The vendor's text of a Windows tree: Windows line ends throughout. A host
# check of a file the configuration wrote, like the one above.
if(WIN32)
  add_test(NAME VendorText.WindowsLineEnds
           COMMAND ${CMAKE_COMMAND} -DVENDOR_TEXT=${CMAKE_BINARY_DIR}/packaging/README.txt
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/VendorTextTest.cmake)
endif()
