#include "platform/FileCopy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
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

// A batch replaces nothing before PutInPlace, then replaces in order up to
// the first copy that cannot take its place; whatever failed leaves its
// target and no file of its own behind.
TEST(FileCopyBatch, ReplacesInOrderUpToTheFirstFailure) {
  TempFolder folder;
  folder.Write("new-a", "new a");
  folder.Write("new-b", "new b");
  folder.Write("new-c", "new c");
  for (const char* target : {"a", "b", "c"}) folder.Write(target, std::string("old ") + target);
  const std::set<std::string> before = folder.Names();

  {
    platform::FileCopyBatch copies;
    ASSERT_TRUE(copies.Add(folder / "new-a", folder / "a"));
    ASSERT_TRUE(copies.Add(folder / "new-b", folder / "b"));
    EXPECT_FALSE(copies.Add(folder / "missing", folder / "c"));
    EXPECT_EQ(folder.Read("a"), "old a");
    EXPECT_EQ(copies.PutInPlace(), 2u);
  }
  EXPECT_EQ(folder.Read("a"), "new a");
  EXPECT_EQ(folder.Read("b"), "new b");
  EXPECT_EQ(folder.Read("c"), "old c");
  EXPECT_EQ(folder.Names(), before);

  // A target that turned into a folder after its copy was made stops the
  // batch there; the copies after it are dropped too.
  {
    platform::FileCopyBatch copies;
    ASSERT_TRUE(copies.Add(folder / "new-c", folder / "a"));
    ASSERT_TRUE(copies.Add(folder / "new-c", folder / "b"));
    ASSERT_TRUE(copies.Add(folder / "new-a", folder / "c"));
    std::filesystem::remove(folder / "b");
    folder.MakeFolder("b");
    EXPECT_EQ(copies.PutInPlace(), 1u);
  }
  EXPECT_EQ(folder.Read("a"), "new c");
  EXPECT_EQ(folder.Read("c"), "old c");
  EXPECT_EQ(folder.Names(), before);
  EXPECT_TRUE(folder.Names("b").empty());

  // Copies never put in place go with the batch.
  {
    platform::FileCopyBatch copies;
    ASSERT_TRUE(copies.Add(folder / "new-a", folder / "c"));
  }
  EXPECT_EQ(folder.Read("c"), "old c");
  EXPECT_EQ(folder.Names(), before);
}

}  // namespace
