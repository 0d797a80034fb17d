#include "platform/ProgramFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// `text` with each "/" written as this system's separator: the cases below
// read the same on every system.
std::string Native(std::string text) {
  std::replace(text.begin(), text.end(), '/', platform::FolderSeparator());
  return text;
}

TEST(ProgramFolder, FullPathTurnsManifestSeparators) {
  EXPECT_EQ(
      platform::FullPath(Native("/opt/q/"), "update\\update.ini", platform::CodePage::kSingleByte),
      Native("/opt/q/update/update.ini"));
  EXPECT_EQ(
      platform::FullPath(Native("/opt/q/"), "\xB1\x5C.txt", platform::CodePage::kDoubleByte936),
      Native("/opt/q/") + "\xB1\x5C.txt");
}

// Windows takes a run of separators as one; the paths built here do the
// same, so a name may start with one without the path changing.
TEST(ProgramFolder, FullPathTakesARunOfSeparatorsAsOne) {
  struct Case {
    const char* name;
    platform::CodePage code_page;
    const char* path;
  };
  const Case kCases[] = {
      {"\\a.txt", platform::CodePage::kSingleByte, "/opt/q/a.txt"},
      {"/\\/a.txt", platform::CodePage::kSingleByte, "/opt/q/a.txt"},
      {"update\\\\a.txt", platform::CodePage::kSingleByte, "/opt/q/update/a.txt"},
      {"skin//\\a\\", platform::CodePage::kSingleByte, "/opt/q/skin/a/"},
      // The backslash after a lead byte is part of the character, not a separator.
      {"\xB1\x5C\\\\x", platform::CodePage::kDoubleByte936, "/opt/q/\xB1\x5C/x"},
      {"\\\xB1\x5C", platform::CodePage::kDoubleByte936, "/opt/q/\xB1\x5C"},
      // A "/" is never a second byte, so it is a separator after a lead byte too.
      {"\x95//x", platform::CodePage::kDoubleByte936, "/opt/q/\x95/x"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(platform::FullPath(Native("/opt/q/"), c.name, c.code_page), Native(c.path)) << c.name;
  }
}

TEST(ProgramFolder, LiesInside) {
  struct Case {
    const char* path;
    bool inside;
  };
  const Case kCases[] = {
      {"/opt/q/update", true},  {"/opt/q/update/", true},    {"/opt/q/a/b", true},
      {"/opt/q/", false},       {"/opt/q", false},           {"/opt/qq/update", false},
      {"/opt/q/../etc", false}, {"/opt/q/a/../../x", false}, {"/opt/q/./update", false},
      {"/etc/passwd", false},   {"/opt/q/..x", true},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(platform::LiesInside(Native(c.path), Native("/opt/q/")), c.inside) << c.path;
  // A folder text ends with the separator.
  EXPECT_FALSE(platform::LiesInside(Native("/opt/q/update"), Native("/opt/q")));
  EXPECT_FALSE(platform::LiesInside(Native("/update"), ""));
}

}  // namespace
