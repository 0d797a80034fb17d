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
