#include "platform/FileCopy.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/TempFolder.hpp"

namespace {

using platform::CopyFileReplacing;
using test_support::PseudorandomBytes;
using test_support::TempFolder;

// Each failure leaves the target as it was and no file of the copy behind.
TEST(FileCopy, FailuresLeaveTheTargetAndTheFolderUntouched) {
  struct Case {
    const char* what;
    const char* source;
    const char* target;
  };
  const Case cases[] = {
      {"missing source", "missing", "target"},
      {"missing target folder", "source", "nofolder/target"},
      {"read-only target", "source", "readonly"},
      {"target is a folder", "source", "folder"},
      {"source is a folder", "folder", "target"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Write("source", "new");
    folder.Write("target", "old");
    folder.Write("readonly", "old");
    folder.MakeReadOnly("readonly");
    folder.MakeFolder("folder");
    const std::set<std::string> before = folder.Names();

    EXPECT_FALSE(CopyFileReplacing(folder / c.source, folder / c.target)) << c.what;

    EXPECT_EQ(folder.Names(), before) << c.what;
    EXPECT_EQ(folder.Read("target"), "old") << c.what;
    EXPECT_EQ(folder.Read("readonly"), "old") << c.what;
    EXPECT_TRUE(folder.Names("folder").empty()) << c.what;
  }
}

// Sizes past 2 GiB and 4 GiB wrap nowhere on the way, in a 32-bit build
// too: the copy has the source's size and its last bytes where they were.
TEST(FileCopy, AFileBeyond4GiBArrivesWhole) {
  TempFolder folder;
  const std::uint64_t size = (std::uint64_t{1} << 32) + 4099;
  folder.WriteSparse("big", size, "the end");
  ASSERT_EQ(folder.SizeOf("big"), size);

  ASSERT_TRUE(CopyFileReplacing(folder / "big", folder / "copy"));
  EXPECT_EQ(folder.SizeOf("copy"), size);
  EXPECT_EQ(folder.ReadAt("copy", size - 7, 100), "the end");
  EXPECT_EQ(folder.ReadAt("copy", std::uint64_t{1} << 31, 4), std::string(4, '\0'));
}

TEST(FileCopy, ContentArrivesByteForByte) {
  TempFolder folder;
  // Larger than any one read of the plain copy loop, and not a multiple of it.
  const std::string big = PseudorandomBytes((48u << 20) + 12345);
  folder.Write("big", big);
  folder.Write("empty", "");
  folder.Write("target", "something to be replaced");

  ASSERT_TRUE(CopyFileReplacing(folder / "big", folder / "copy"));
  EXPECT_TRUE(folder.Read("copy") == big);
  ASSERT_TRUE(CopyFileReplacing(folder / "empty", folder / "target"));
  EXPECT_EQ(folder.Read("target"), "");
}

}  // namespace
