// The update folder's links as the POSIX part finds them: a symbolic link
// is seen for itself, never followed.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Elevation.hpp"
#include "support/TempFolder.hpp"

namespace {

// NoLinkLeadsOut(folder, "update") must be true when there is no update folder or only plain
// entries, and false when the folder itself, or anything at any depth below it, is a symbolic link
// or a file that also has a second hard-linked name.
TEST(ElevationPosix, LinksInTheUpdateFolderAreFound) {
  struct Case {
    const char* what;
    void (*prepare)(const test_support::TempFolder&);
    bool passes;
  };
  const Case kCases[] = {
      {"no update folder", [](const test_support::TempFolder&) {}, true},
      {"a file named update",
       [](const test_support::TempFolder& folder) { folder.Write("update", "x"); }, true},
      {"a plain update folder",
       [](const test_support::TempFolder& folder) {
         folder.MakeFolder("update");
         folder.MakeFolder("update/skin");
         folder.Write("update/skin/a.dat", "a");
       },
       true},
      {"the update folder a link",
       [](const test_support::TempFolder& folder) {
         // The link's target lies outside the temporary folder, so following it would leave the
         // tree.
         std::filesystem::create_directory_symlink("/tmp", folder / "update");
       },
       false},
      {"a link deep inside",
       [](const test_support::TempFolder& folder) {
         folder.MakeFolder("update");
         folder.MakeFolder("update/skin");
         std::filesystem::create_directory_symlink("/tmp", folder / "update/skin/deeper");
       },
       false},
      {"a file with a second name elsewhere",
       [](const test_support::TempFolder& folder) {
         folder.MakeFolder("update");
         folder.Write("elsewhere.ini", "x");
         // A hard link is no symbolic link, yet the file in the update folder is also reachable as
         // elsewhere.ini outside it, so it is refused.
         std::filesystem::create_hard_link(folder / "elsewhere.ini", folder / "update/update.ini");
       },
       false},
      {"a file link inside",
       [](const test_support::TempFolder& folder) {
         folder.MakeFolder("update");
         std::filesystem::create_symlink("/etc/hostname", folder / "update/update.ini");
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh temporary folder for each case, so no entry made by an earlier case is seen by a
    // later one.
    test_support::TempFolder folder;
    c.prepare(folder);
    EXPECT_EQ(platform::NoLinkLeadsOut(folder.path(), "update"), c.passes);
  }
}

}  // namespace
