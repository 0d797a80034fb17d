// File copies on Windows: the attribute rules of CopyFileA.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "platform/FileCopy.hpp"
#include "support/TempFolder.hpp"

using platform::CopyFileReplacing;
using test_support::TempFolder;

namespace {

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

// Replacing a read-only, hidden or system file is refused, as CopyFileA
// refuses it; the target stays as it was.
TEST(FileCopyWin32, RefusesTargetsThatCopyFileARefuses) {
  TempFolder folder;
  folder.Write("new.exe", "new");
  for (const DWORD attribute :
       {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    folder.Write("Tolvier.exe", "old");
    const std::string target = folder / "Tolvier.exe";
    ASSERT_TRUE(::SetFileAttributesA(target.c_str(), attribute));
    EXPECT_FALSE(CopyFileReplacing(folder / "new.exe", target)) << attribute;
    EXPECT_EQ(AttributesOf(target) & attribute, attribute);
    ::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(folder.Read("Tolvier.exe"), "old") << attribute;
  }
}

TEST(FileCopyWin32, ReplacesAndCreatesLeavingNothingBeside) {
  TempFolder folder;
  folder.MakeFolder("update");
  folder.Write("update/Tolvier.exe", "new program");
  folder.Write("Tolvier.exe", "old");
  EXPECT_TRUE(CopyFileReplacing(folder / "update/Tolvier.exe", folder / "Tolvier.exe"));
  EXPECT_EQ(folder.Read("Tolvier.exe"), "new program");
  EXPECT_EQ(AttributesOf(folder / "Tolvier.exe") & FILE_ATTRIBUTE_HIDDEN, 0u);

  // A new file takes the source's attributes, as CopyFileA gives them.
  EXPECT_TRUE(CopyFileReplacing(folder / "update/Tolvier.exe", folder / "readme.txt"));
  EXPECT_EQ(folder.Read("readme.txt"), "new program");
  EXPECT_EQ(AttributesOf(folder / "readme.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);

  // A missing source or a missing target folder fails and leaves nothing.
  EXPECT_FALSE(CopyFileReplacing(folder / "update/missing.txt", folder / "missing.txt"));
  EXPECT_FALSE(CopyFileReplacing(folder / "update/Tolvier.exe", folder / "skin/Tolvier.exe"));
  EXPECT_FALSE(folder.Exists("missing.txt"));
  EXPECT_FALSE(folder.Exists("skin"));

  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA((folder / "*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int entries = 0;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") ++entries;
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  EXPECT_EQ(entries, 3);  // update, Tolvier.exe, readme.txt
}

// A target that another program holds open, sharing writes but not its
// removal, can't be replaced in one step; it is then written in place, as
// CopyFileA writes it. Held without sharing writes it stays as it was.
TEST(FileCopyWin32, TargetHeldOpenWithoutDeleteSharingIsWrittenInPlace) {
  TempFolder folder;
  folder.Write("new.dat", "new content");
  struct Case {
    DWORD sharing;
    bool copied;
  };
  for (const Case c : {Case{FILE_SHARE_READ | FILE_SHARE_WRITE, true}, Case{FILE_SHARE_READ, false}}) {
    SCOPED_TRACE(c.sharing);
    folder.Write("held.dat", "old");
    const std::string target = folder / "held.dat";
    const HANDLE held = ::CreateFileA(target.c_str(), GENERIC_READ, c.sharing, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CopyFileReplacing(folder / "new.dat", target), c.copied);
    ::CloseHandle(held);
    EXPECT_EQ(folder.Read("held.dat"), c.copied ? "new content" : "old");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"new.dat", "held.dat"}));
  }
}

}  // namespace
