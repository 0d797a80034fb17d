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

// Under Wine the trash is the whole session's, where the other tests' update
// folders go too: the folder here has a name no other test gives.
TEST_F(Trash, MovesAFolderWithEverythingInIt) {
  const std::string name =
      "update-" + std::filesystem::path(folder_.path()).parent_path().filename().string();
  folder_.MakeFolder(name);
  folder_.MakeFolder(name + "/skin");
  folder_.Write(name + "/update.ini", "[update]\n");
  folder_.Write(name + "/skin/a.dat", "a");
  platform::MoveToTrash(folder_ / name);
  EXPECT_FALSE(folder_.Exists(name));
  EXPECT_TRUE(std::filesystem::exists(data_home_ + "Trash/files/" + name + "/skin/a.dat")) << name;
}

TEST_F(Trash, MissingFolderIsPassedOverInSilence) {
  platform::MoveToTrash(folder_ / "update");
  EXPECT_FALSE(folder_.Exists("update"));
}

}  // namespace
