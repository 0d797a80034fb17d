# The checks a tree's configuration makes of its keys and host
# (cmake/BuildIdentity.cmake), run as a configuration runs them, on a table
# of settings: each must pass or fail, and say what it names.
#   cmake -DSOURCE_FOLDER=<sources> -P tests/BuildIdentityTest.cmake

# Public keys of no key file of this repository.
set(good "BxjSLF0KVgYTzQR00+24sc6gR4OUHtPPVyjspD0Wyd3bTlHugblAlzFxYI14PNm6H/Y/0NX2QLh6SEBeg2g5fA==")
set(other "/uC3nmzCRqQnZO88telSX55Zzhj2rgiVr0EtoRmL8V3UbLDXbuG0bplHDNKzD4jVXacfM0JAuJfw3/et/gMM7A==")
file(STRINGS ${SOURCE_FOLDER}/tests/e2e/test-signing.key test_line REGEX "^public=")
string(REGEX REPLACE "^public=" "" test_key "${test_line}")

set(failures 0)
set(product "")
set(mirrors "")
# Runs the checks with `keys` and `host` (and UPDATE_TESTS `tests`):
# expects them to pass (PASS) or fail (FAIL), and their output to hold
# `expected` (and never `absent`, when given).
function(expect outcome keys host tests expected absent)
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DUPDATE_PUBLIC_KEYS=${keys}" "-DUPDATE_SERVER_HOST=${host}"
            -DUPDATE_TESTS=${tests} "-DUPDATE_PRODUCT=${product}"
            "-DUPDATE_MANIFEST_MIRRORS=${mirrors}" -P ${SOURCE_FOLDER}/cmake/BuildIdentity.cmake
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "\n" " " flat "${out}")
  string(REGEX REPLACE " +" " " flat "${flat}")
  set(wrong "")
  if(outcome STREQUAL "PASS" AND NOT status EQUAL 0)
    set(wrong "failed")
  elseif(outcome STREQUAL "FAIL" AND status EQUAL 0)
    set(wrong "passed")
  endif()
  string(FIND "${flat}" "${expected}" at)
  if(at EQUAL -1)
    set(wrong "${wrong} without \"${expected}\"")
  endif()
  if(NOT absent STREQUAL "")
    string(FIND "${flat}" "${absent}" at)
    if(NOT at EQUAL -1)
      set(wrong "${wrong} with \"${absent}\"")
    endif()
  endif()
  if(NOT wrong STREQUAL "")
    message("FAILED: keys \"${keys}\", host ${host}: ${wrong}\n${out}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()

set(host "updates.example.net")
# Good keys, alone, two of them, and with blanks and either separator.
expect(PASS "${good}" ${host} ON "keys: ${good}" "Warning")
expect(PASS " ${good} ; ${other} " ${host} ON "keys: ${good},${other}" "Warning")
expect(PASS "${good},,${other}," ${host} ON "keys: ${good},${other}" "Warning")
# No keys: the plain updater.
expect(PASS "" ${host} ON "keys: " "Warning")

# One character changed, anywhere in the key: never a point on the curve.
foreach(at 0 7 15 22 30 37 44 51 59 66 73 84)
  string(SUBSTRING "${good}" ${at} 1 was)
  if(was STREQUAL "A")
    set(now "B")
  else()
    set(now "A")
  endif()
  math(EXPR after "${at} + 1")
  string(SUBSTRING "${good}" 0 ${at} head)
  string(SUBSTRING "${good}" ${after} -1 tail)
  set(typo "${head}${now}${tail}")
  expect(FAIL "${typo}" ${host} ON "\"${typo}\" is no public key" "")
endforeach()
# The last digit's unused bits set: the updater reads no such base64.
string(SUBSTRING "${good}" 0 85 head)
expect(FAIL "${head}B==" ${host} ON "\"${head}B==\" is no public key" "")
# Shapes: too short, a blank inside, the second of two keys mistyped.
expect(FAIL "AAAA==" ${host} ON "\"AAAA==\" is no public key" "")
expect(FAIL "${head}A =" ${host} ON "is no public key" "")
string(SUBSTRING "${other}" 1 -1 other_tail)
expect(FAIL "${good},B${other_tail}" ${host} ON "\"B${other_tail}\" is no public key" "")

# Text that holds no key is no plain updater.
foreach(empty "," " ; " ",;,")
  expect(FAIL "${empty}" ${host} ON "which holds no key" "")
endforeach()

# The published test key: a loud warning.
expect(PASS "${test_key}" ${host} ON "TEST KEY ${test_key}" "")
expect(PASS "${good},${test_key}" ${host} ON "TEST KEY ${test_key}" "")

# The placeholder host: a warning for a tree made for shipping (signing
# keys, or no tests), none for a developer's tree or another host.
expect(PASS "${good}" update.quenlark.com ON "is the placeholder update.quenlark.com" "")
expect(PASS "" update.quenlark.com OFF "is the placeholder update.quenlark.com" "")
expect(PASS "" update.quenlark.com ON "keys: " "placeholder")
expect(PASS "" ${host} OFF "keys: " "placeholder")

# A product name: for a signing updater, and spelt as the profile rules
# read it back.
set(product "tolvier-beta")
expect(PASS "${good}" ${host} ON "keys: ${good}" "Warning")
expect(FAIL "" ${host} ON "needs UPDATE_PUBLIC_KEYS" "")
foreach(bad "two words" "x;y" "\"q\"")
  set(product "${bad}")
  expect(FAIL "${good}" ${host} ON "is no product name" "")
endforeach()
set(product "")

# Manifest mirrors: base addresses, for a signing updater only.
set(mirrors " http://m1.example.net/rel/ ; http://10.0.0.2:8080/a/b/,")
expect(PASS "${good}" ${host} ON
       "manifest mirrors: http://m1.example.net/rel/,http://10.0.0.2:8080/a/b/" "Warning")
expect(FAIL "" ${host} ON "needs UPDATE_PUBLIC_KEYS" "")
foreach(bad "https://m1.example.net/" "http://m1.example.net/rel" "m1.example.net/"
            "http://m1.example.net/a b/")
  set(mirrors "${bad}")
  expect(FAIL "${good}" ${host} ON "\"${bad}\" is no base address" "")
endforeach()
set(mirrors "")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} settings were checked wrongly")
endif()
