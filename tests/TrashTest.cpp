#include "platform/Trash.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/OwnTrash.hpp"
#include "support/TempFolder.hpp"

using test_support::TempFolder;

namespace {

class Trash : public ::testing::Test {
 protected:
  const std::string& data_home_ = test_support::UseOwnTrash();
  TempFolder folder_;
};

TEST_F(Trash, MovesAFolderWithEverythingInIt) {
  folder_.MakeFolder("update");
  folder_.MakeFolder("update/skin");
  folder_.Write("update/update.ini", "[update]\n");
  folder_.Write("update/skin/a.dat", "a");
  platform::MoveToTrash(folder_ / "update");
  EXPECT_FALSE(folder_.Exists("update"));
  EXPECT_TRUE(std::filesystem::exists(data_home_ + "Trash/files/update/skin/a.dat"));
}

TEST_F(Trash, MissingFolderIsPassedOverInSilence) {
  platform::MoveToTrash(folder_ / "update");
  EXPECT_FALSE(folder_.Exists("update"));
}

}  // namespace
