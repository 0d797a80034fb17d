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

// A batch replaces nothing before PutInPlace, then every target or none:
// a target that cannot take its copy puts back every one replaced before
// it and removes one that was new. Undo after a full PutInPlace gives the
// old files back, Commit keeps the new ones; nothing hidden is left.
TEST(FileCopyBatch, ReplacesEveryTargetOrNone) {
  TempFolder folder;
  folder.Write("new-a", "new a");
  folder.Write("new-b", "new b");
  folder.Write("new-c", "new c");
  for (const char* target : {"a", "b", "c"}) folder.Write(target, std::string("old ") + target);
  const std::set<std::string> before = folder.Names();
  const auto expect_old = [&] {
    for (const char* target : {"a", "b", "c"}) {
      EXPECT_EQ(folder.Read(target), std::string("old ") + target);
    }
    EXPECT_EQ(folder.Names(), before);
  };

  {
    platform::FileCopyBatch copies;
    ASSERT_TRUE(copies.Add(folder / "new-a", folder / "a"));
    ASSERT_TRUE(copies.Add(folder / "new-b", folder / "b"));
    EXPECT_FALSE(copies.Add(folder / "missing", folder / "c"));
    EXPECT_EQ(folder.Read("a"), "old a");
  }
  expect_old();

  // A target whose folder went after its copy was made fails the batch
  // there: the replaced one before it and the new one come back out.
  folder.MakeFolder("skin");
  {
    platform::FileCopyBatch copies;
    ASSERT_TRUE(copies.Add(folder / "new-c", folder / "a"));
    ASSERT_TRUE(copies.Add(folder / "new-a", folder / "added"));
    ASSERT_TRUE(copies.Add(folder / "new-c", folder / "skin/b"));
    ASSERT_TRUE(copies.Add(folder / "new-a", folder / "c"));
    std::filesystem::remove_all(folder / "skin");
    EXPECT_FALSE(copies.PutInPlace());
  }
  expect_old();

  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "undone");
    platform::FileCopyBatch copies;
    ASSERT_TRUE(copies.Add(folder / "new-a", folder / "a"));
    ASSERT_TRUE(copies.Add(folder / "new-b", folder / "added"));
    ASSERT_TRUE(copies.PutInPlace());
    EXPECT_EQ(folder.Read("a"), "new a");
    EXPECT_EQ(folder.Read("added"), "new b");
    if (!commit) {
      copies.Undo();
      expect_old();
    } else {
      copies.Commit();
      EXPECT_EQ(folder.Read("a"), "new a");
      std::set<std::string> after = before;
      after.insert("added");
      EXPECT_EQ(folder.Names(), after);
    }
  }
}

}  // namespace
