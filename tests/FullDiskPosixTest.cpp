// The update chain on a small volume: a download that would fill it ends
// with the box of a failed download before anything is installed or stopped; a copy that cannot
// be completed ends the installation with its message and leaves every
// target exactly as it was.
//
// The volume is a small tmpfs, mounted in a private mount namespace that only
// a child process sees: this test program started again under unshare(1),
// running only one of the disabled tests below, which do the whole case and
// report through their exit status. Mounting needs root (CI runs as root);
// elsewhere the cases skip, saying so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "MainFrm.hpp"
#include "Texts.hpp"
#include "platform/DiskSpace.hpp"
#include "support/ChainFixture.hpp"
#include "support/RerunSelf_posix.hpp"
#include "support/StubProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"
#include "ui/HeadlessApplication.hpp"

namespace {

using test_support::Answer;
using test_support::Error;
using test_support::Message;
using test_support::TempFolder;

constexpr char kVolumeVariable[] = "UPDATE_FULL_VOLUME";
constexpr char kMountedNote[] = "full volume mounted";

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The chain in `program_folder` against a server that offers version 2.0
// with `files` (name and answer), as a click on the check button runs it.
std::vector<std::string> RunChain(const std::string& program_folder,
                                  const std::vector<std::pair<std::string, Answer>>& files) {
  test_support::TestHttpServer server;
  std::vector<std::string> names;
  for (const auto& [name, answer] : files) {
    names.push_back(name);
    server.Route(std::string(test_support::kServerFolder) + name, answer);
  }
  server.Route(std::string(test_support::kServerFolder) + "update.ini",
               Answer::Ok(test_support::ReleaseManifest("2.0", names)));
  ui::THeadlessApplication app;
  TSystemEffects effects;
  TMainForm form(app, effects, program_folder, server.Url(test_support::kServerFolder));
  ui::RunHandler(app, form.Button1.OnClick);
  return app.Seen();
}

std::string Volume() {
  const char* volume = std::getenv(kVolumeVariable);
  return volume != nullptr ? std::string(volume) + "/" : std::string();
}

// Run only by FullDisk.EndlessDownloadStopsBeforeTheDiskFills, on a 4 MiB
// volume: an answer that never ends is stopped while the disk still has its
// reserve, with the box of a failed download, and nothing of it is left.
TEST(FullDiskPosixChain, DISABLED_DownloadsOnASmallVolume) {
  const std::string volume = Volume();
  if (volume.empty()) GTEST_SKIP() << "run by FullDisk only";
  std::ofstream(volume + "version.ini", std::ios::binary) << "[update]\r\nVersion=1.0\r\n";
  TempFolder marks;
  test_support::RunningStub main_program(TOLVIER_STUB_PATH, marks / "main.mark");
  ASSERT_EQ(test_support::WaitForStubMarks(marks / "main.mark", 1).size(), 1u);

  const std::uint64_t reserve = platform::DownloadReserve(platform::DiskSpaceOf(volume)->total);
  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> least_free{UINT64_MAX};
  std::thread watch([&] {
    while (running) {
      if (const auto space = platform::DiskSpaceOf(volume)) {
        if (space->free < least_free) least_free = space->free;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const auto seen = RunChain(
      volume, {{"big.dat", Answer::File(std::uint64_t{1} << 40, Answer::Framing::kUntilClose)}});
  running = false;
  watch.join();

  EXPECT_EQ(seen, (std::vector<std::string>{Message(texts::kNewVersionFound),
                                            Message(texts::kDownloadNetworkError)}));
  EXPECT_GE(least_free, reserve);
  EXPECT_FALSE(std::filesystem::exists(volume + "big.dat"));
  // The part of the body that was written is gone, under every name.
  EXPECT_EQ(Names(volume + "update"), (std::vector<std::string>{"update.ini"}));
  EXPECT_EQ(ReadAll(volume + "version.ini"), "[update]\r\nVersion=1.0\r\n");
  EXPECT_TRUE(main_program.Running());
}

// Run only by FullDisk.CopyOnAFullVolumeLeavesItsTarget, on a 1 MiB volume:
// the download of 600 KiB fits, its copy beside it does not, so no file is
// replaced, not even the one whose copy fitted.
TEST(FullDiskPosixChain, DISABLED_CopiesOnAFullVolume) {
  const std::string volume = Volume();
  if (volume.empty()) GTEST_SKIP() << "run by FullDisk only";
  std::ofstream(volume + "version.ini", std::ios::binary) << "[update]\r\nVersion=1.0\r\n";
  std::ofstream(volume + "small.txt", std::ios::binary) << "old small";
  std::ofstream(volume + "big.dat", std::ios::binary) << "old big";
  ASSERT_EQ(chmod((volume + "big.dat").c_str(), 0640), 0);

  const auto seen = RunChain(
      volume, {{"small.txt", Answer::Ok("new small")}, {"big.dat", Answer::File(600 << 10)}});

  EXPECT_EQ(seen, (std::vector<std::string>{Message(texts::kNewVersionFound),
                                            Message(texts::kDownloadDone),
                                            Message(texts::kInstallFailed)}));
  EXPECT_EQ(ReadAll(volume + "small.txt"), "old small");
  EXPECT_EQ(ReadAll(volume + "big.dat"), "old big");
  struct stat status {};
  ASSERT_EQ(stat((volume + "big.dat").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadAll(volume + "version.ini"), "[update]\r\nVersion=1.0\r\n");
  EXPECT_EQ(ReadAll(volume + "update/big.dat"), test_support::FileBytes(600 << 10));
  // Nothing of the failed copy is left beside its target.
  EXPECT_EQ(Names(volume),
            (std::vector<std::string>{"big.dat", "small.txt", "update", "version.ini"}));
}

// Starts this program again inside a new mount namespace with a tmpfs of
// `size` mounted on a folder of its own, running only `child_test`; returns
// the child's exit status, or skips when no such namespace can be had.
void RunOnASmallVolume(const char* child_test, const char* size) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting a small tmpfs in a private mount namespace needs root";
  }
  TempFolder folder;
  folder.MakeFolder("volume");
  const std::string volume = folder / "volume";
  const std::string log = folder / "child.log";
  // The chain's own limits (60 s a network wait) end it well before this.
  const test_support::SelfRun run = test_support::RunSelf(
      {"unshare", "-m", "--propagation", "private", "sh", "-c",
       std::string("mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 99; echo ") + kMountedNote +
           "; shift 2; exec \"$@\"",
       "sh", size, volume},
      child_test, {std::string(kVolumeVariable) + "=" + volume}, log, std::chrono::seconds(240));
  if (!run.started) GTEST_SKIP() << "unshare(1) could not be started";
  if (!run.ended)
    FAIL() << "the chain on the small volume did not end; its output:\n" << run.output;
  const int status = run.status;
  const std::string& output = run.output;
  if (output.find(kMountedNote) == std::string::npos) {
    GTEST_SKIP() << "no private mount namespace with a tmpfs could be made here:\n" << output;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(FullDiskPosix, EndlessDownloadStopsBeforeTheDiskFills) {
  RunOnASmallVolume("FullDiskPosixChain.DISABLED_DownloadsOnASmallVolume", "4m");
}

TEST(FullDiskPosix, CopyOnAFullVolumeLeavesItsTarget) {
  RunOnASmallVolume("FullDiskPosixChain.DISABLED_CopiesOnAFullVolume", "1m");
}

}  // namespace
