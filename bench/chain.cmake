# The benchmarks of the update chain run it on the core's headless
# application in a temporary folder of the test tree (which needs no
# GoogleTest); each is given its base address. The start-up benchmark needs
# GTK 3 for its peer window and Xlib to watch windows being mapped.
add_library(bench_chain STATIC ../tests/support/TempFolder.cpp)
target_link_libraries(bench_chain PUBLIC bench_support)
foreach(name ChainDownload AntiFreezeGap)
  target_link_libraries(${name} PRIVATE bench_chain)
endforeach()

pkg_check_modules(BENCH_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(BENCH_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(GtkPeer PRIVATE PkgConfig::BENCH_GTK3)
target_link_libraries(WindowStart PRIVATE PkgConfig::BENCH_X11)
