#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Trash.hpp"
#include "support/TempFolder.hpp"

using test_support::TempFolder;

namespace {

// A volume without a trash (here a system-internal memory volume, where the
// desktop refuses to keep one) gets the folder deleted outright.
TEST(TrashPosix, DeletesOutrightWithoutFollowingLinks) {
  if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no writable /dev/shm";
  TempFolder outside;
  outside.Write("keep.txt", "must survive");
  TempFolder folder("/dev/shm");
  folder.MakeFolder("update");
  folder.MakeFolder("update/skin");
  folder.Write("update/skin/a.dat", "a");
  std::filesystem::create_directory_symlink(outside.path(), folder / "update/link");
  platform::MoveToTrash(folder / "update");
  EXPECT_FALSE(folder.Exists("update"));
  EXPECT_EQ(outside.Read("keep.txt"), "must survive");
}

}  // namespace
