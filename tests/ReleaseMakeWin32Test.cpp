// update-release make on Windows, whose file names ignore case.
#include <gtest/gtest.h>

#include <string>

#include "release/ReleaseMake.hpp"
#include "support/ReleaseRefusals.hpp"

namespace {

// An earlier manifest spelled in other capitals is the manifest itself:
// replaced and never listed.
TEST(ReleaseMakeWin32, EarlierManifestInOtherCapitalsIsReplaced) {
  test_support::TempFolder release;
  release.Write("Update.INI", "[update]\r\nVersion=1\r\n");
  test_support::Put(release, "a.txt");
  release::MakeOptions options;
  options.folder = release.path();
  options.version = "2";
  const auto result = release::MakeRelease(options);
  ASSERT_EQ(result.outcome, release::MakeOutcome::kWritten) << test_support::Joined(result.errors);
  EXPECT_EQ(release.Read("update.ini"), "[update]\r\nVersion=2\r\n[updatelist]\r\nup1=a.txt\r\n");
  EXPECT_EQ(release.Names().size(), 2u);
}

}  // namespace
