# The publisher's program update-release: its test programs link its
# library (its end-to-end tests are in scenarios.cmake).
foreach(name ReleaseMakeTest ReleaseMakePosixTest ReleaseMakeWin32Test ReleaseCheckTest
             ReleaseSigningTest)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE update_release)
  endif()
endforeach()
