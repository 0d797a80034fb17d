// The installation on POSIX systems: what it keeps of a replaced main
// program and how the main program is stopped and started again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Texts.hpp"
#include "support/ChainFixture.hpp"
#include "support/StubProcess.hpp"
#include "support/StubProcess_posix.hpp"

using test_support::Answer;
using test_support::Message;

namespace {

class InstallPosix : public test_support::ChainTest {
 protected:
  InstallPosix() {
    setenv("TOLVIER_STUB_MARK", (folder / "started.mark").c_str(), 1);
    setenv("TOLVIER_STUB_SECONDS", "5", 1);
    std::filesystem::copy_file(TOLVIER_STUB_PATH, folder / "Tolvier.exe");
    folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
  }
  ~InstallPosix() override {
    for (const auto& mark : test_support::ReadStubMarks(folder / "started.mark")) {
      kill(std::stoi(mark.at("pid")), SIGKILL);
    }
  }
};

// The running main program is killed with SIGKILL, the replaced executable
// keeps its permission bits, and the new one runs detached from the
// updater's streams.
TEST_F(InstallPosix, ReplacedMainProgramKeepsItsPermissionsAndRunsDetached) {
  chmod((folder / "Tolvier.exe").c_str(), 0751);
  const std::string stub = test_support::ReadFile(TOLVIER_STUB_PATH);
  PublishRelease("2.0", {"Tolvier.exe"});
  Publish("Tolvier.exe", Answer::Ok(stub));

  test_support::RunningStub running(folder / "Tolvier.exe", folder / "old.mark");
  ASSERT_EQ(test_support::WaitForStubMarks(folder / "old.mark", 1).size(), 1u);
  Click();

  EXPECT_EQ(app.Seen().back(), Message(texts::kUpdateSucceeded));
  EXPECT_TRUE(test_support::KilledBySigkill(running.WaitForEnd(std::chrono::seconds(5))));
  EXPECT_EQ(folder.Read("Tolvier.exe"), stub);
  struct stat status {};
  ASSERT_EQ(stat((folder / "Tolvier.exe").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  const auto started = test_support::WaitForStubMarks(folder / "started.mark", 1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].at("stdout"), "/dev/null");
}

// A main program new to the program folder arrives as a saved download,
// without execute permission; it must still start after the update. Only
// the main program is made runnable, as the umask allows, and an existing
// one's own bits stay (the test above).
TEST_F(InstallPosix, MainProgramNewToTheFolderIsStartedAgain) {
  std::filesystem::remove(folder / "Tolvier.exe");
  const std::string stub = test_support::ReadFile(TOLVIER_STUB_PATH);
  PublishRelease("2.0", {"Tolvier.exe", "tool.exe"});
  Publish("Tolvier.exe", Answer::Ok(stub));
  Publish("tool.exe", Answer::Ok(stub));
  const mode_t previous_umask = umask(027);
  Click();
  umask(previous_umask);

  EXPECT_EQ(app.Seen().back(), Message(texts::kUpdateSucceeded));
  struct stat status {};
  ASSERT_EQ(stat((folder / "Tolvier.exe").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);
  ASSERT_EQ(stat((folder / "tool.exe").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  const auto started = test_support::WaitForStubMarks(folder / "started.mark", 1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].at("exe"), folder / "Tolvier.exe");
}

}  // namespace
