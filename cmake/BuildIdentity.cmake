# What every program of a tree is built with, checked when the tree is
# configured: the update server's host and the public keys of a signing
# updater. A mistake here is built into every update.exe shipped, and the
# updater in the field can neither tell nor mend it: a key that is no key
# makes an updater that refuses every start, an empty list makes a plain
# one, a key whose private half is published protects nothing, and the
# placeholder host reaches no server of the vendor's.
#
# The checks run no program of the tree (the Windows trees are
# cross-compiled): whether a key is a point of the curve P-256 is asked of
# the host's `openssl` command (Debian: openssl), which reads the key as a
# public key and refuses a point off the curve.
#
# Also runnable on its own, as the tests do:
#   cmake -DUPDATE_PUBLIC_KEYS=<keys> -DUPDATE_SERVER_HOST=<host>
#         [-DUPDATE_TESTS=OFF] -P cmake/BuildIdentity.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The placeholder host of a tree configured without UPDATE_SERVER_HOST.
set(UPDATE_DEFAULT_SERVER_HOST "update.quenlark.com")

# The fixed beginning of a P-256 public key's SubjectPublicKeyInfo (its
# algorithm, its curve, and the byte 04 of an uncompressed point), in
# base64: 27 bytes, so the base64 of X and Y simply follows it.
set(update_p256_key_prefix "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE")

# Fails the configuration unless `key` is the base64 text of a P-256 point,
# as `update-release keygen` prints it: 88 characters of canonical base64
# (the unused bits of its last digit zero, as the updater demands) of a
# point that lies on the curve.
function(update_require_curve_point key work_folder)
  set(how "a public key of update-release keygen is 88 characters of base64 ending in ==")
  if(NOT key MATCHES "^[A-Za-z0-9+/]+==$")
    message(FATAL_ERROR "UPDATE_PUBLIC_KEYS: \"${key}\" is no public key: ${how}")
  endif()
  string(LENGTH "${key}" key_length)
  if(NOT key_length EQUAL 88 OR NOT key MATCHES "[AQgw]==$")
    message(FATAL_ERROR "UPDATE_PUBLIC_KEYS: \"${key}\" is no public key (${key_length} "
                        "characters; ${how}, in its one canonical spelling)")
  endif()
  find_program(UPDATE_OPENSSL_COMMAND openssl)
  if(NOT UPDATE_OPENSSL_COMMAND)
    message(FATAL_ERROR "UPDATE_PUBLIC_KEYS: checking that \"${key}\" is a P-256 public key "
                        "needs the command openssl (Debian: openssl)")
  endif()
  set(pem ${work_folder}/public-key-check.pem)
  file(WRITE ${pem} "-----BEGIN PUBLIC KEY-----\n${update_p256_key_prefix}${key}\n"
                    "-----END PUBLIC KEY-----\n")
  execute_process(COMMAND ${UPDATE_OPENSSL_COMMAND} pkey -pubin -in ${pem} -noout
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE ${pem})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "UPDATE_PUBLIC_KEYS: \"${key}\" is no public key: it is not a point on "
                        "the curve P-256 (a character mistyped?). Copy the key that "
                        "update-release keygen printed, or print it again with "
                        "update-release public-key <key file>.")
  endif()
endfunction()

# The public keys of the key files under tests/: their private halves are
# published with the sources.
function(update_published_test_keys source_folder out)
  file(GLOB_RECURSE key_files ${source_folder}/tests/*.key)
  set(keys "")
  foreach(key_file IN LISTS key_files)
    file(STRINGS ${key_file} lines REGEX "^public=")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^public=" "" key "${line}")
      string(STRIP "${key}" key)
      list(APPEND keys "${key}")
    endforeach()
  endforeach()
  set(${out} "${keys}" PARENT_SCOPE)
endfunction()

# Checks UPDATE_PUBLIC_KEYS and UPDATE_SERVER_HOST; sets in the caller's
# scope UPDATE_PUBLIC_KEYS_TEXT (the keys, checked, joined by ",";
# empty for the plain updater), UPDATE_MANIFEST_MIRRORS_TEXT (the manifest
# mirrors, checked, joined by ",") and UPDATE_USES_TEST_KEY (TRUE when one
# of the keys is a test key).
function(update_check_build_identity source_folder work_folder)
  string(REPLACE ";" "," keys_text "${UPDATE_PUBLIC_KEYS}")
  string(STRIP "${keys_text}" keys_text)
  string(REPLACE "," ";" given "${keys_text}")
  set(keys "")
  foreach(key IN LISTS given)
    string(STRIP "${key}" key)
    if(NOT key STREQUAL "")
      update_require_curve_point("${key}" "${work_folder}")
      list(APPEND keys "${key}")
    endif()
  endforeach()
  if(NOT keys_text STREQUAL "" AND NOT keys)
    message(FATAL_ERROR "UPDATE_PUBLIC_KEYS is \"${UPDATE_PUBLIC_KEYS}\", which holds no key: "
                        "give the public key of update-release keygen, or leave it empty for "
                        "the updater that checks no signature")
  endif()

  if(NOT UPDATE_PRODUCT STREQUAL "")
    if(NOT keys)
      message(FATAL_ERROR "UPDATE_PRODUCT \"${UPDATE_PRODUCT}\" needs UPDATE_PUBLIC_KEYS: only a "
                          "signing updater checks the product a release is signed for")
    endif()
    string(LENGTH "${UPDATE_PRODUCT}" product_length)
    if(product_length GREATER 64 OR NOT UPDATE_PRODUCT MATCHES "^[A-Za-z0-9._-]+$")
      message(FATAL_ERROR "UPDATE_PRODUCT \"${UPDATE_PRODUCT}\" is no product name: 1 to 64 "
                          "letters, digits, '.', '_' or '-'")
    endif()
  endif()

  # Only a signature makes a manifest from another server safe to take.
  string(REPLACE ";" "," mirrors_text "${UPDATE_MANIFEST_MIRRORS}")
  string(REPLACE "," ";" given_mirrors "${mirrors_text}")
  set(mirrors "")
  foreach(mirror IN LISTS given_mirrors)
    string(STRIP "${mirror}" mirror)
    if(mirror STREQUAL "")
      continue()
    endif()
    if(NOT mirror MATCHES "^http://[A-Za-z0-9.-]+(:[0-9]+)?/([A-Za-z0-9._~%/-]*/)?$")
      message(FATAL_ERROR "UPDATE_MANIFEST_MIRRORS: \"${mirror}\" is no base address: "
                          "http://host[:port]/folder/, ending with \"/\"")
    endif()
    list(APPEND mirrors "${mirror}")
  endforeach()
  if(mirrors AND NOT keys)
    message(FATAL_ERROR "UPDATE_MANIFEST_MIRRORS needs UPDATE_PUBLIC_KEYS: an updater that checks "
                        "no signature takes its manifest from its own server only")
  endif()
  string(REPLACE ";" "," mirrors_text "${mirrors}")
  set(UPDATE_MANIFEST_MIRRORS_TEXT "${mirrors_text}" PARENT_SCOPE)

  update_published_test_keys("${source_folder}" test_keys)
  set(uses_test_key FALSE)
  foreach(key IN LISTS keys)
    if(key IN_LIST test_keys)
      set(uses_test_key TRUE)
      message(WARNING "UPDATE_PUBLIC_KEYS holds the TEST KEY ${key}, whose private half is "
                      "published under tests/: anyone can sign releases that this updater "
                      "installs. Never ship it; make your own key with update-release keygen.")
    endif()
  endforeach()

  # A tree made for shipping (signing keys, or no tests) with the
  # placeholder host builds an updater that asks a server no vendor runs.
  if(UPDATE_SERVER_HOST STREQUAL UPDATE_DEFAULT_SERVER_HOST AND (keys OR NOT UPDATE_TESTS)
     AND NOT UPDATE_FUZZ)
    message(WARNING "UPDATE_SERVER_HOST is the placeholder ${UPDATE_DEFAULT_SERVER_HOST}: "
                    "update.exe and a package built from this tree ask "
                    "http://${UPDATE_DEFAULT_SERVER_HOST}/... for updates. Give your server "
                    "with -DUPDATE_SERVER_HOST=<host[:port]>.")
  endif()

  string(REPLACE ";" "," keys_text "${keys}")
  set(UPDATE_PUBLIC_KEYS_TEXT "${keys_text}" PARENT_SCOPE)
  set(UPDATE_USES_TEST_KEY ${uses_test_key} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED UPDATE_TESTS)
    set(UPDATE_TESTS ON)
  endif()
  if(NOT DEFINED UPDATE_SERVER_HOST)
    set(UPDATE_SERVER_HOST ${UPDATE_DEFAULT_SERVER_HOST})
  endif()
  get_filename_component(source_folder ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  update_check_build_identity(${source_folder} ${CMAKE_CURRENT_BINARY_DIR})
  message(STATUS "keys: ${UPDATE_PUBLIC_KEYS_TEXT}")
  message(STATUS "manifest mirrors: ${UPDATE_MANIFEST_MIRRORS_TEXT}")
endif()
