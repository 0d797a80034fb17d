// What a profile write does with permission bits, owners, links and the
// file's identity, and the failures only the system's rights give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/Exceptions.hpp"
#include "platform/ProfileFile.hpp"
#include "support/ErrorText.hpp"
#include "support/FileMode_posix.hpp"
#include "support/TempFolder.hpp"

using platform::TIniFile;
using test_support::ErrorTextOf;
using test_support::ModeOf;
using test_support::TempFolder;

namespace {

TEST(ProfileFilePosix, AnUnchangedValueIsNotWritten) {
  TempFolder folder;
  const std::string before = "[update]\r\n  Version = 2.0 \r\n";
  folder.Write("version.ini", before);
  struct stat old_status {};
  ASSERT_EQ(::stat((folder / "version.ini").c_str(), &old_status), 0);
  ::chmod((folder / "version.ini").c_str(), 0444);

  // Even a read-only file takes the value it already holds.
  TIniFile(folder / "version.ini").WriteString("UPDATE", "version", "2.0");
  struct stat new_status {};
  ASSERT_EQ(::stat((folder / "version.ini").c_str(), &new_status), 0);
  EXPECT_EQ(new_status.st_ino, old_status.st_ino);
  EXPECT_EQ(folder.Read("version.ini"), before);
}

// Read-only by the bits alone, even to root; a file without any bit can
// be neither read nor written. Both keep their content and their bits.
TEST(ProfileFilePosix, WriteFailuresByThePermissionBits) {
  TempFolder folder;
  folder.Write("readonly.ini", "[update]\r\nVersion=1.0\r\n");
  ::chmod((folder / "readonly.ini").c_str(), 0444);
  folder.Write("nobits.ini", "[update]\r\nVersion=1.0\r\n");
  ::chmod((folder / "nobits.ini").c_str(), 0);

  for (const char* name : {"readonly.ini", "nobits.ini"}) {
    const std::string path = folder / name;
    EXPECT_EQ(ErrorTextOf<platform::EIniFileException>(
                  [&] { TIniFile(path).WriteString("update", "version", "2.0"); }),
              "Unable to write to " + path)
        << name;
  }
  EXPECT_EQ(ModeOf(folder / "nobits.ini"), S_IFREG | 0);
  ::chmod((folder / "nobits.ini").c_str(), 0644);
  EXPECT_EQ(folder.Read("readonly.ini"), "[update]\r\nVersion=1.0\r\n");
  EXPECT_EQ(folder.Read("nobits.ini"), "[update]\r\nVersion=1.0\r\n");
  EXPECT_EQ(ModeOf(folder / "readonly.ini"), S_IFREG | 0444);
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"readonly.ini", "nobits.ini"}));
}

TEST(ProfileFilePosix, WriteFailsInAFolderWithoutRights) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  TempFolder folder;
  folder.MakeFolder("locked");
  folder.Write("locked/version.ini", "[update]\r\nVersion=1.0\r\n");
  ::chmod((folder / "locked").c_str(), 0555);
  const std::string path = folder / "locked/version.ini";
  EXPECT_EQ(ErrorTextOf<platform::EIniFileException>(
                [&] { TIniFile(path).WriteString("update", "version", "2.0"); }),
            "Unable to write to " + path);
  EXPECT_EQ(folder.Read("locked/version.ini"), "[update]\r\nVersion=1.0\r\n");
  ::chmod((folder / "locked").c_str(), 0755);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"locked"});
}

TEST(ProfileFilePosix, AWriteReplacesTheFileWholeAndKeepsItsPermissions) {
  TempFolder folder;
  const std::string before = "[update]\r\nVersion=1.0\r\n" + std::string(100000, ';') + "\r\n";
  folder.Write("version.ini", before);
  ::chmod((folder / "version.ini").c_str(), 0640);

  // A reader that opened the file before the write still sees all of the old
  // content: the file is never emptied and refilled in place.
  const int old_fd = ::open((folder / "version.ini").c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  TIniFile(folder / "version.ini").WriteString("update", "version", "2.0");
  std::string seen(before.size() + 10, '\0');
  const ssize_t got = ::pread(old_fd, seen.data(), seen.size(), 0);
  ::close(old_fd);
  EXPECT_EQ(seen.substr(0, got > 0 ? static_cast<std::size_t>(got) : 0), before);

  EXPECT_EQ(folder.Read("version.ini"),
            "[update]\r\nVersion=2.0\r\n" + std::string(100000, ';') + "\r\n");
  EXPECT_EQ(ModeOf(folder / "version.ini"), S_IFREG | 0640);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"version.ini"});

  // Root writing a user's file hands the new one back to that user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((folder / "version.ini").c_str(), 65534, 65534), 0);
    TIniFile(folder / "version.ini").WriteString("update", "version", "3.0");
    struct stat status {};
    ASSERT_EQ(::stat((folder / "version.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(ModeOf(folder / "version.ini"), S_IFREG | 0640);
  }

  // A new file gets what creating it would give.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  TIniFile(folder / "new.ini").WriteString("update", "version", "2.0");
  EXPECT_EQ(ModeOf(folder / "new.ini"), S_IFREG | (0666 & ~mask));
}

TEST(ProfileFilePosix, AWriteGoesThroughASymbolicLink) {
  TempFolder folder;
  folder.MakeFolder("real");
  folder.Write("real/version.ini", "[update]\r\nVersion=1.0\r\n");
  std::filesystem::create_symlink(folder / "real/version.ini", folder / "version.ini");
  TIniFile(folder / "version.ini").WriteString("update", "version", "2.0");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "version.ini"));
  EXPECT_EQ(folder.Read("real/version.ini"), "[update]\r\nVersion=2.0\r\n");
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"real", "version.ini"}));
}

}  // namespace
