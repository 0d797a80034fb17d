/*
 * Start attempts that must fail: a missing file, a file in a missing folder, a folder, and an
 * empty path. None of them may leave a file behind in the folder.
 */
#include "platform/ProgramStart.hpp"

#include <gtest/gtest.h>

#include "support/TempFolder.hpp"

namespace {

TEST(ProgramStart, ReportsWhatCannotBeStarted) {
  test_support::TempFolder folder;
  folder.MakeFolder("folder");

  EXPECT_FALSE(platform::StartProgram(folder / "missing.exe"));
  EXPECT_FALSE(platform::StartProgram(folder / "nofolder/Tolvier.exe"));
  EXPECT_FALSE(platform::StartProgram(folder / "folder"));
  EXPECT_FALSE(platform::StartProgram(""));
  EXPECT_EQ(folder.Names(), std::set<std::string>{"folder"});
}

}  // namespace
