// update-release make on a POSIX system, whose file names may hold what no
// Windows name does: every such release is refused with nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "release/ReleaseMake.hpp"
#include "support/ReleaseRefusals.hpp"

namespace {

TEST(ReleaseMakePosix, RefusesNamesWindowsCannotHold) {
  const release::TargetSystem win = release::TargetSystem::kWindows;
  test_support::ExpectEachRefused({
      {"question mark", {"x?y"}, "2", win, "'?'", "x?y"},
      {"colon", {"c:x"}, "2", win, "':'", "c:x"},
      {"line feed", {"a\nb"}, "2", win, "line break", "a\nb"},
      {"carriage return", {"a\rb"}, "2", win, "line break", "a\rb"},
      {"tab", {"a\tb"}, "2", win, "0x09", "a\tb"},
      {"backslash in a file name", {"a\\b"}, "2", win, "folder separator", "a\\b"},
      {"backslash in a folder name", {"..\\x/y"}, "2", win, "folder separator", "..\\x"},
      {"quotes", {"\"q\""}, "2", win, "quotation marks", "\"q\""},
      {"no GBK", {"\xFF.txt"}, "2", win, "code page 936", "\xFF.txt"},
      {"GBK lead byte at the end", {"a\x81"}, "2", win, "code page 936", "a\x81"},
      {"Windows sign", {"a<b"}, "2", win, "Windows does not allow", "a<b"},
      {"device name", {"con.txt"}, "2", win, "device", "con.txt"},
      {"trailing dot", {"x."}, "2", win, "ends with '.'", "x."},
      {"same file on Windows", {"Readme.txt", "README.TXT"}, "2", win, "same file", "Readme.txt"},
      // Another file here; on Windows it would be the manifest itself.
      {"the manifest's own name", {"Update.INI"}, "2", win, "same file", "Update.INI"},
  });
}

}  // namespace
