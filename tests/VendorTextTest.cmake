# The vendor's README.txt of a Windows tree, read in Notepad: every line
# ends with CR LF, those of the texts filled in at configuration too.
#   cmake -DVENDOR_TEXT=<build>/packaging/README.txt -P tests/VendorTextTest.cmake
# Read as hex, byte by byte: file(READ) as text would drop the CRs.
file(READ ${VENDOR_TEXT} hex HEX)
string(REGEX REPLACE "(..)" " \\1" bytes "${hex}")
string(REPLACE " 0d 0a" "" without_crlf "${bytes}")
string(FIND "${without_crlf}" " 0a" bare_line_feed)
string(FIND "${bytes}" " 0d 0a" line_end)
if(line_end EQUAL -1 OR NOT bare_line_feed EQUAL -1)
  message(FATAL_ERROR "${VENDOR_TEXT} has a line that does not end with CR LF")
endif()
file(READ ${VENDOR_TEXT} text)
string(FIND "${text}" "This update.exe" filled_in)
if(filled_in EQUAL -1)
  message(FATAL_ERROR "${VENDOR_TEXT} lacks the filled-in text on signatures")
endif()
