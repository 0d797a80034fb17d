// Clearing what killed runs left in the program folder.
#include "platform/Leftovers.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/TempFolder.hpp"

namespace {

// The number of a process that has ended and been collected.
pid_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(LeftoversPosix, OnlyHiddenFilesOfGoneProcessesGo) {
  test_support::TempFolder folder;
  const std::string gone = std::to_string(GonePid());
  const std::string own = std::to_string(getpid());
  const std::set<std::string> kept = {
      "a.txt",
      ".a.txt.update-" + own + "-0",  // this process's own, still being written
      ".a.txt.update-1-0",            // a process that runs
      ".a.txt.update-x-0",
      ".a.txt.update-" + gone + "-",
      ".a.txt.update-" + gone,
      "a.txt.update-" + gone + "-0",  // not hidden
      ".update-" + gone + "-0",       // no target's name
      ".dir.update-" + gone + "-0",   // a folder
      "skin",
  };
  for (const std::string& name : kept) {
    if (name == "skin" || name.starts_with(".dir")) {
      folder.MakeFolder(name);
    } else {
      folder.Write(name, "x");
    }
  }
  folder.Write("skin/.t.dat.update-" + gone + "-3", "in a subfolder");
  folder.Write(".a.txt.update-" + gone + "-0", "left");
  folder.Write(".\xB0\xE6.update-" + gone + "-12", "left");

  platform::RemoveLeftoversOfKilledRuns(folder.path());
  EXPECT_EQ(NamesIn(folder.path()), kept);
  EXPECT_TRUE(folder.Exists("skin/.t.dat.update-" + gone + "-3"));
  platform::RemoveLeftoversOfKilledRuns(folder / "skin/");
  EXPECT_FALSE(folder.Exists("skin/.t.dat.update-" + gone + "-3"));

  platform::RemoveLeftoversOfKilledRuns(folder / "missing/");  // nothing to do, nothing said
}

}  // namespace
