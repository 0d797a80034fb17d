// The program folder as the kernel's link to the running executable names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/ProgramFolder.hpp"

namespace {

// Moving to "/" before asking means a result built from the working folder would differ from the
// one read from /proc/self/exe. The old folder is restored before any EXPECT, so a failed check
// leaves it as it was.
TEST(ProgramFolderPosix, IsTheExecutablesFolderWhateverTheWorkingFolder) {
  char executable[PATH_MAX] = {};
  // readlink writes no terminating zero; the buffer starts zeroed and one byte is kept free, so
  // the name stays terminated.
  ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
  // The expected folder keeps its slash: for "/usr/bin/app", rfind gives 8, and substr(0, 9) is
  // "/usr/bin/".
  const std::string expected =
      std::string(executable).substr(0, std::string(executable).rfind('/') + 1);

  char previous[PATH_MAX] = {};
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir("/"), 0);
  const std::string folder = platform::ProgramFolder();
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(folder, expected);
  EXPECT_EQ(folder.back(), '/');
}

TEST(ProgramFolderPosix, ExecutablePathIsTheRunningFile) {
  char executable[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
  EXPECT_EQ(platform::ExecutablePath(), executable);
}

TEST(ProgramFolderPosix, SeparatorIsTheSlash) {
  EXPECT_EQ(platform::FolderSeparator(), '/');
  // The manifest's backslash becomes "/", and the folder's own trailing "/" is not doubled.
  EXPECT_EQ(platform::FullPath("/opt/q/", "update\\update.ini", platform::CodePage::kSingleByte),
            "/opt/q/update/update.ini");
}

}  // namespace
