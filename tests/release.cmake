# The tests of the publisher's program update-release link its library.
foreach(name ReleaseMakeTest ReleaseCheckTest Sha256Test)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE update_release)
  endif()
endforeach()
