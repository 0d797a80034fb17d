// Stopping running stand-ins of the main program: every instance, none of
// the lookalikes, never a process that took over a stopped one's identifier.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Tlhelp323.hpp"
#include "platform/CodePage.hpp"
#include "platform/FileCopy.hpp"
#include "platform/ProcessSnapshot.hpp"
#include "support/TempFolder.hpp"
#include "support/StubProcess.hpp"
#include "support/StubProcess_posix.hpp"

namespace {

using test_support::KilledBySigkill;
using test_support::RunningStub;
using test_support::TempFolder;
using test_support::WaitForStubMarks;

constexpr auto kSettle = std::chrono::seconds(10);

// The stand-in copied under the given names into a fresh folder.
class StopProcessByNamePosix : public ::testing::Test {
 protected:
  std::string Install(const std::string& name) {
    const std::string path = folder_ / name;
    std::filesystem::copy_file(TOLVIER_STUB_PATH, path);
    return path;
  }
  std::string Mark() const { return folder_ / "started.mark"; }
  // A name no other test run on this machine uses.
  static std::string UniqueName(const std::string& stem) {
    return stem + std::to_string(::getpid()) + ".exe";
  }
  std::optional<platform::ProcessEntry> Listed(pid_t pid) {
    for (const platform::ProcessEntry& entry : platform::SnapshotProcesses()) {
      if (entry.id == static_cast<std::uint32_t>(pid)) return entry;
    }
    return std::nullopt;
  }

  TempFolder folder_;
};

// The processes of this system show their executables as paths with "/",
// which ends a folder's name here as "\\" does on Windows.
TEST(StopProcessByNamePosixMatches, SystemsOwnSeparatorEndsAFolder) {
  using platform::CodePage;
  EXPECT_TRUE(ExecutableMatches("/opt/q/Tolvier.exe", "Tolvier.exe", CodePage::kSingleByte));
  EXPECT_TRUE(ExecutableMatches("/opt/q/Tolvier.exe", "tolvier.EXE", CodePage::kDoubleByte936));
  EXPECT_FALSE(ExecutableMatches("/opt/q/Tolvier.exe/", "Tolvier.exe", CodePage::kSingleByte));
}

TEST_F(StopProcessByNamePosix, StopsEveryInstanceAndNoLookalike) {
  const std::string main_program = Install("Tolvier.exe");
  const std::string old_program = Install("OldTolvier.exe");
  const std::string backup = Install("Tolvier.exe.bak");
  RunningStub first(main_program, Mark());
  RunningStub old_one(old_program, Mark());
  RunningStub second(main_program, Mark());
  RunningStub backup_one(backup, Mark());
  ASSERT_EQ(WaitForStubMarks(Mark(), 4).size(), 4u);

  EXPECT_EQ(StopProcessByName("Tolvier.exe"), 1);

  EXPECT_TRUE(KilledBySigkill(first.WaitForEnd(kSettle)));
  EXPECT_TRUE(KilledBySigkill(second.WaitForEnd(kSettle)));
  // A SIGKILL sent to them would have landed by now, as it did for the others.
  EXPECT_TRUE(old_one.Running());
  EXPECT_TRUE(backup_one.Running());
  EXPECT_TRUE(Listed(old_one.pid()));
  EXPECT_TRUE(Listed(backup_one.pid()));
}

TEST_F(StopProcessByNamePosix, NameWithFolderPartMatchesOnlyTheWholePath) {
  const std::string path = Install(UniqueName("Tlv"));
  RunningStub program(path, Mark());
  ASSERT_EQ(WaitForStubMarks(Mark(), 1).size(), 1u);

  EXPECT_EQ(StopProcessByName("/elsewhere/" + UniqueName("Tlv")), 0);
  EXPECT_EQ(StopProcessByName(UniqueName("Tlv") + " "), 0);
  EXPECT_TRUE(program.Running());

  EXPECT_EQ(StopProcessByName(platform::AsciiUpperCase(path)), 1);
  EXPECT_TRUE(KilledBySigkill(program.WaitForEnd(kSettle)));
  // Nothing left that matches.
  EXPECT_EQ(StopProcessByName(path), 0);
}

TEST_F(StopProcessByNamePosix, SnapshotShowsExecutablePathsButNotTheCaller) {
  const std::string path = Install(UniqueName("Tlv"));
  RunningStub program(path, Mark(), "some-other-argv0");
  ASSERT_EQ(WaitForStubMarks(Mark(), 1).size(), 1u);

  const std::vector<platform::ProcessEntry> entries = platform::SnapshotProcesses();
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));
  EXPECT_FALSE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
    return entry.id == static_cast<std::uint32_t>(::getpid());
  }));
  const std::optional<platform::ProcessEntry> entry = Listed(program.pid());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->executable, path);
  EXPECT_NE(entry->start_time, 0u);
}

// The installation replaces the files of programs that may still run; such a
// process still counts as the program it was started from.
TEST_F(StopProcessByNamePosix, ReplacedExecutableStillMatchesByItsPath) {
  const std::string replaced = Install(UniqueName("Tlv"));
  const std::string removed = Install(UniqueName("Gone"));
  // A name that merely ends like the system's mark of a removed file keeps it.
  const std::string odd = Install("Odd" + std::to_string(::getpid()) + ".exe (deleted)");
  RunningStub replaced_program(replaced, Mark());
  RunningStub removed_program(removed, Mark());
  RunningStub odd_program(odd, Mark());
  ASSERT_EQ(WaitForStubMarks(Mark(), 3).size(), 3u);
  folder_.Write("new.exe", "new content");
  ASSERT_TRUE(platform::CopyFileReplacing(folder_ / "new.exe", replaced));
  ASSERT_TRUE(std::filesystem::remove(removed));

  ASSERT_TRUE(Listed(replaced_program.pid()));
  EXPECT_EQ(Listed(replaced_program.pid())->executable, replaced);
  ASSERT_TRUE(Listed(removed_program.pid()));
  EXPECT_EQ(Listed(removed_program.pid())->executable, removed);
  ASSERT_TRUE(Listed(odd_program.pid()));
  EXPECT_EQ(Listed(odd_program.pid())->executable, odd);

  EXPECT_EQ(StopProcessByName(UniqueName("Tlv")), 1);
  EXPECT_TRUE(KilledBySigkill(replaced_program.WaitForEnd(kSettle)));
  EXPECT_EQ(StopProcessByName(UniqueName("gone")), 1);
  EXPECT_TRUE(KilledBySigkill(removed_program.WaitForEnd(kSettle)));
  EXPECT_TRUE(odd_program.Running());
}

TEST_F(StopProcessByNamePosix, KillRefusesAnIdentifierThatNowNamesAnotherProcess) {
  const std::string path = Install(UniqueName("Tlv"));
  RunningStub program(path, Mark());
  ASSERT_EQ(WaitForStubMarks(Mark(), 1).size(), 1u);
  std::optional<platform::ProcessEntry> entry = Listed(program.pid());
  ASSERT_TRUE(entry);

  platform::ProcessEntry earlier = *entry;
  earlier.start_time += 1;
  EXPECT_FALSE(platform::KillProcess(earlier));
  EXPECT_TRUE(program.Running());

  EXPECT_TRUE(platform::KillProcess(*entry));
  EXPECT_TRUE(KilledBySigkill(program.WaitForEnd(kSettle)));
  // Ended and collected: nothing left to stop.
  EXPECT_FALSE(platform::KillProcess(*entry));
}

// Without root rights another user's process shows no executable link and
// refuses to be stopped: it is listed by its first argument, stopping it
// gives 0, and it keeps running.
TEST_F(StopProcessByNamePosix, AnotherUsersProcessIsListedByArgv0AndRefusesTheStop) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a part as another user";
  const std::string path = Install(UniqueName("Tlv"));
  const std::string argv0 = "C:\\Apps\\Q\\" + UniqueName("Tlv");
  RunningStub program(path, Mark(), argv0);
  ASSERT_EQ(WaitForStubMarks(Mark(), 1).size(), 1u);

  const pid_t unprivileged = ::fork();
  ASSERT_GE(unprivileged, 0);
  if (unprivileged == 0) {
    constexpr id_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
    int failures = 0;
    const std::optional<platform::ProcessEntry> entry = Listed(program.pid());
    if (!entry) failures |= 1;
    if (entry && entry->executable != argv0) failures |= 2;
    if (StopProcessByName(UniqueName("tlv")) != 0) failures |= 4;
    ::_exit(failures);
  }
  const std::optional<int> status = test_support::WaitForChild(unprivileged, kSettle);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "1: not listed, 2: wrong text, 4: not refused";
  EXPECT_TRUE(program.Running());
}

TEST_F(StopProcessByNamePosix, NothingMatchingGivesZero) {
  EXPECT_EQ(StopProcessByName(UniqueName("NoSuchProgram")), 0);
  EXPECT_EQ(StopProcessByName(""), 0);
}

}  // namespace
