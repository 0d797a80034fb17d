# What a vendor receives: `cmake --build <build> --target package` makes
# update-<version>-win32.zip or update-<version>-win64.zip (the 32-bit or
# the 64-bit Windows build) or
# update-<version>-linux-<processor>.tar.gz (Linux build), holding update.exe,
# the publisher's update-release where this build makes it, and README.txt,
# a short text for the vendor written from a template in packaging/ with
# this build's version and server address filled in.

# The address update.exe was built for; update-release's examples use it too.
set(UPDATE_BASE_ADDRESS "http://${UPDATE_SERVER_HOST}${UPDATE_SERVER_FOLDER}")

# Whether update.exe checks signatures, said in the vendor's text, and the
# make command it shows: a signing updater takes signed releases only.
if(UPDATE_PUBLIC_KEYS_TEXT STREQUAL "")
  set(UPDATE_MAKE_SIGNING "")
  set(UPDATE_SIGNING_TEXT "This update.exe checks no signature: it installs whatever the server
offers. Built with -DUPDATE_PUBLIC_KEYS=<public key> (update-release keygen
makes a key) it installs only releases signed with update-release make
--sign; see the project's README, \"Signed releases\".")
else()
  set(UPDATE_MAKE_SIGNING " --sign vendor.key")
  set(UPDATE_SIGNING_TEXT "This update.exe is a signing updater: it installs only releases whose
update.ini is signed by one of these public keys (update-release make
--sign with the matching key file), and only files of the signed size and
SHA-256:

    ${UPDATE_PUBLIC_KEYS_TEXT}")
  if(UPDATE_USES_TEST_KEY)
    string(APPEND UPDATE_SIGNING_TEXT "

WARNING: one of these keys is the TEST KEY of the updater's sources, whose
private half is published: anyone can sign releases that this update.exe
installs. Do not ship it; build again with a key of your own.")
  endif()
endif()
if(UPDATE_SERVER_HOST STREQUAL UPDATE_DEFAULT_SERVER_HOST)
  set(UPDATE_HOST_TEXT "

WARNING: this is the placeholder address of a build that was given no
server (UPDATE_SERVER_HOST). No server of yours answers there: do not ship
this update.exe.")
else()
  set(UPDATE_HOST_TEXT "")
endif()

if(WIN32)
  # The vendor's text names the kind of Windows and the preset of this build.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(UPDATE_PACKAGE_SYSTEM win32)
    set(UPDATE_PACKAGE_WINDOWS 32-bit)
    set(UPDATE_PACKAGE_PRESET windows-x86)
  else()
    set(UPDATE_PACKAGE_SYSTEM win64)
    set(UPDATE_PACKAGE_WINDOWS 64-bit)
    set(UPDATE_PACKAGE_PRESET windows)
  endif()
  set(vendor_template ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in)
  # Read in Notepad on the vendor's side: Windows line ends.
  set(vendor_newlines WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "linux-${CMAKE_SYSTEM_PROCESSOR}" UPDATE_PACKAGE_SYSTEM)
  set(vendor_template ${PROJECT_SOURCE_DIR}/packaging/README-linux.txt.in)
  set(vendor_newlines UNIX)
  set(CPACK_GENERATOR TGZ)
endif()

# update-release is the publisher's program, not the user's: it goes into a
# folder of its own, so that unpacking the archive into the program folder
# puts nothing there but update.exe. A build without CLI11 makes none.
if(TARGET update_release_exe)
  set(UPDATE_PACKAGE_HAS_RELEASE_TOOL YES)
else()
  set(UPDATE_PACKAGE_HAS_RELEASE_TOOL NO)
endif()

set(CPACK_PACKAGE_FILE_NAME update-${PROJECT_VERSION}-${UPDATE_PACKAGE_SYSTEM})
set(vendor_text ${CMAKE_BINARY_DIR}/packaging/README.txt)
# Every line ends alike, those of the filled-in texts too (configure_file
# would convert only the template's own lines).
file(READ ${vendor_template} vendor_template_text)
string(CONFIGURE "${vendor_template_text}" vendor_text_content @ONLY)
file(CONFIGURE OUTPUT ${vendor_text} CONTENT "${vendor_text_content}" @ONLY
     NEWLINE_STYLE ${vendor_newlines})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vendor_template})

if(TARGET update_exe)
  install(TARGETS update_exe RUNTIME DESTINATION .)
endif()
if(UPDATE_PACKAGE_HAS_RELEASE_TOOL)
  install(TARGETS update_release_exe RUNTIME DESTINATION publisher)
endif()
install(FILES ${vendor_text} DESTINATION .)

set(CPACK_PACKAGE_NAME update)
set(CPACK_PACKAGE_VENDOR Quenlark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# One folder at the top, named as the archive: unpacking never scatters
# files into the folder it happens in.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
# The placeholder host is said again when the package is made, where the
# configuration's warning is long out of sight.
if(UPDATE_SERVER_HOST STREQUAL UPDATE_DEFAULT_SERVER_HOST)
  set(host_warning ${CMAKE_BINARY_DIR}/packaging/placeholder-host-warning.cmake)
  file(CONFIGURE OUTPUT ${host_warning} CONTENT [[
message(WARNING "This package's update.exe asks the placeholder address @UPDATE_BASE_ADDRESS@ "
                "for updates: configure with -DUPDATE_SERVER_HOST=<your server> before shipping.")
]] @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${host_warning})
endif()
include(CPack)
