// What the copy keeps of permission bits, owners and links, and how it
// copies from the kernel's own file systems and fails on a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/FileCopy.hpp"
#include "support/FileMode_posix.hpp"
#include "support/TempFolder.hpp"
#include "support/StubProcess.hpp"
#include "support/StubProcess_posix.hpp"

namespace {

using platform::CopyFileReplacing;
using test_support::ModeOf;
using test_support::PseudorandomBytes;
using test_support::ReadFile;
using test_support::TempFolder;

void SetMode(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

TEST(FileCopyPosix, ReplacedTargetKeepsItsModeAndOwnerNewTargetTakesTheSources) {
  TempFolder folder;
  folder.Write("source", "new content");
  SetMode(folder / "source", 0640);
  folder.Write("replaced", "older and longer content");
  SetMode(folder / "replaced", 0755);
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(::chown((folder / "replaced").c_str(), kNobody, kNobody), 0);
  }
  // The umask must not cut the mode the new file takes.
  const mode_t old_umask = ::umask(077);

  const bool replaced = CopyFileReplacing(folder / "source", folder / "replaced");
  const bool created = CopyFileReplacing(folder / "source", folder / "created");
  ::umask(old_umask);

  ASSERT_TRUE(replaced);
  ASSERT_TRUE(created);
  EXPECT_EQ(folder.Read("replaced"), "new content");
  EXPECT_EQ(ModeOf(folder / "replaced"), S_IFREG | 0755);
  EXPECT_EQ(folder.Read("created"), "new content");
  EXPECT_EQ(ModeOf(folder / "created"), S_IFREG | 0640);
  if (root) {
    struct stat status {};
    ASSERT_EQ(::stat((folder / "replaced").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNobody);
  }
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"source", "replaced", "created"}));
  EXPECT_EQ(folder.Read("source"), "new content");
}

// The read-only rule is judged from the bits, whoever copies; a link to a
// folder is no file to replace. Neither failure touches anything.
TEST(FileCopyPosix, ReadOnlyBitsAndALinkToAFolderRefuseTheCopy) {
  struct Case {
    const char* what;
    const char* target;
  };
  const Case cases[] = {
      {"read-only target", "readonly"},
      {"target through a link to a folder", "link-to-folder"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Write("source", "new");
    folder.Write("target", "old");
    folder.Write("readonly", "old");
    SetMode(folder / "readonly", 0444);
    folder.MakeFolder("folder");
    std::filesystem::create_symlink("folder", folder / "link-to-folder");
    const std::set<std::string> before = folder.Names();

    EXPECT_FALSE(CopyFileReplacing(folder / "source", folder / c.target)) << c.what;

    EXPECT_EQ(folder.Names(), before) << c.what;
    EXPECT_EQ(folder.Read("target"), "old") << c.what;
    EXPECT_EQ(folder.Read("readonly"), "old") << c.what;
    EXPECT_EQ(ModeOf(folder / "readonly"), S_IFREG | 0444) << c.what;
    EXPECT_TRUE(folder.Names("folder").empty()) << c.what;
  }
}

// A link is replaced by the file itself, as a rename would; what it pointed
// to stays as it was, and lends the new file its mode.
TEST(FileCopyPosix, LinkedTargetIsReplacedByTheFile) {
  TempFolder folder;
  folder.Write("source", "new");
  SetMode(folder / "source", 0600);
  folder.Write("real", "old");
  SetMode(folder / "real", 0750);
  std::filesystem::create_symlink("real", folder / "link");
  std::filesystem::create_symlink("nowhere", folder / "dangling");

  ASSERT_TRUE(CopyFileReplacing(folder / "source", folder / "link"));
  ASSERT_TRUE(CopyFileReplacing(folder / "source", folder / "dangling"));

  EXPECT_EQ(ModeOf(folder / "link"), S_IFREG | 0750);
  EXPECT_EQ(folder.Read("link"), "new");
  EXPECT_EQ(folder.Read("real"), "old");
  EXPECT_EQ(ModeOf(folder / "dangling"), S_IFREG | 0600);
  EXPECT_EQ(folder.Read("dangling"), "new");
}

// Sources the kernel cannot copy within itself: from another file system,
// and a kernel file that claims to be empty but is not.
TEST(FileCopyPosix, CopiesFromOtherFileSystems) {
  TempFolder folder;
  const std::string shared_memory = "/dev/shm/update-test-" + std::to_string(::getpid());
  {
    std::ofstream file(shared_memory, std::ios::binary);
    file << PseudorandomBytes(3u << 20);
  }
  const bool from_tmpfs = CopyFileReplacing(shared_memory, folder / "from-tmpfs");
  std::filesystem::remove(shared_memory);
  ASSERT_TRUE(from_tmpfs);
  EXPECT_TRUE(folder.Read("from-tmpfs") == PseudorandomBytes(3u << 20));

  const std::string expected = ReadFile("/proc/version");
  ASSERT_TRUE(CopyFileReplacing("/proc/version", folder / "from-proc"));
  EXPECT_EQ(folder.Read("from-proc"), expected);
  EXPECT_FALSE(expected.empty());
}

// A write that fails midway (here: the file size limit, standing in for a full
// disk) fails the copy, keeps the old target and removes the partial copy.
TEST(FileCopyPosix, WriteErrorKeepsTheOldTarget) {
  TempFolder folder;
  folder.Write("source", PseudorandomBytes(3u << 20));
  folder.Write("target", "old");
  const std::set<std::string> before = folder.Names();

  // In a child, so the limit cannot touch the rest of the tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1u << 20, 1u << 20};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    ::_exit(CopyFileReplacing(folder / "source", folder / "target") ? 1 : 0);
  }
  const std::optional<int> status = test_support::WaitForChild(child, std::chrono::seconds(30));
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "1: the copy succeeded, 2: no limit";
  EXPECT_EQ(folder.Read("target"), "old");
  EXPECT_EQ(folder.Names(), before);
}

}  // namespace
