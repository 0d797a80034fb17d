// The installation killed midway (SIGKILL, as a crash or a power cut would
// end it): every target is the old file or the new one, never a mix; what the
// killed run leaves is hidden and cleared by the next run, which ends on the
// new version.
//
// The chain runs in a process of its own: this test program started again,
// running only the disabled test below, which the variables tell where to
// work. The parent serves the release on loopback, watches the program
// folder for the hidden files the copies make, and kills the chain at a
// chosen one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MainFrm.hpp"
#include "support/ChainFixture.hpp"
#include "support/OwnTrash.hpp"
#include "support/RerunSelf_posix.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"
#include "ui/HeadlessApplication.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::Answer;
using test_support::TempFolder;

constexpr char kFolderVariable[] = "UPDATE_FAULT_CHAIN_FOLDER";
constexpr char kAddressVariable[] = "UPDATE_FAULT_CHAIN_ADDRESS";
constexpr char kChildTest[] = "InstallFaultPosixChain.DISABLED_RunsTheChainInTheGivenFolder";

// The release: large enough that each copy takes a while, with a file in a
// subfolder, whose hidden file then lies there.
struct ReleaseFile {
  const char* listed;  // as the manifest lists it
  const char* path;    // below the program folder
  std::size_t size;
};
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr ReleaseFile kRelease[] = {
    {"data1.pak", "data1.pak", 16 * kMiB},           {"data2.pak", "data2.pak", 16 * kMiB},
    {"skin\\theme.dat", "skin/theme.dat", 8 * kMiB}, {"data3.pak", "data3.pak", 16 * kMiB},
    {"readme.txt", "readme.txt", 100'000},
};

std::string OldContent(const ReleaseFile& file) { return std::string("old ") + file.listed; }

std::string FileContent(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The hidden file a copy or a profile write makes beside its target:
// "." + the target's name + ".update-<process>-<n>".
bool IsHiddenReplacement(const std::string& name) {
  return name.size() > 1 && name.front() == '.' && name.find(".update-") != std::string::npos;
}

std::vector<std::string> HiddenReplacementsIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (IsHiddenReplacement(entry.path().filename().string())) found.push_back(entry.path());
  }
  return found;
}

// The program folder on version 1.0, as an earlier run would have left it
// (the updater creates no subfolders, so update/skin is there already).
void LayOutVersion1(const TempFolder& folder) {
  folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
  folder.MakeFolder("skin");
  folder.MakeFolder("update");
  folder.MakeFolder("update/skin");
  for (const ReleaseFile& file : kRelease) folder.Write(file.path, OldContent(file));
}

// The chain as a process of its own.
class ChainProcess {
 public:
  ChainProcess(const std::string& folder, const std::string& address, const std::string& log) {
    pid_ = test_support::StartSelf({}, kChildTest,
                                   {std::string(kFolderVariable) + "=" + folder,
                                    std::string(kAddressVariable) + "=" + address},
                                   log);
  }
  ~ChainProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(10));
    }
  }

  pid_t pid() const { return pid_; }
  bool Ended() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  /// Waits for the end; the wait status, or -1 when it did not end in time.
  int Wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!Ended() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended_ ? status_ : -1;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// Tells at once when a file is made in one of the folders.
class CreationWatch {
 public:
  explicit CreationWatch(const std::vector<std::string>& folders)
      : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    for (const std::string& folder : folders) {
      folders_[inotify_add_watch(fd_, folder.c_str(), IN_CREATE)] = folder;
    }
  }
  ~CreationWatch() { close(fd_); }

  /// Waits until a file whose name `wanted` accepts is made, the process
  /// ends or `limit` passes. Returns the file's path, or empty text.
  template <typename Wanted>
  std::string WaitFor(Wanted wanted, ChainProcess& process, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    alignas(inotify_event) char buffer[16 * 1024];
    while (Clock::now() < deadline && !process.Ended()) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len > 0 ? event->name : "";
        if (wanted(name)) return folders_[event->wd] + name;
      }
    }
    return {};
  }

 private:
  int fd_;
  std::map<int, std::string> folders_;
};

// Only ever run by the test below, in a process of its own.
TEST(InstallFaultPosixChain, DISABLED_RunsTheChainInTheGivenFolder) {
  const char* folder = std::getenv(kFolderVariable);
  const char* address = std::getenv(kAddressVariable);
  if (folder == nullptr || address == nullptr) GTEST_SKIP() << "run by InstallFaultPosix only";
  ui::THeadlessApplication app;
  TSystemEffects effects;
  TMainForm form(app, effects, folder, address);
  ui::RunHandler(app, form.Button1.OnClick);
  for (const std::string& seen : app.Seen()) std::printf("%s\n", seen.c_str());
  std::fflush(stdout);
  std::_Exit(app.QuitRequested() ? 0 : 3);
}

class InstallFaultPosix : public ::testing::Test {
 protected:
  InstallFaultPosix() {
    // The chain moves the update folder to this trash, not the real one.
    test_support::UseOwnTrash();
    std::vector<std::string> listed;
    for (const ReleaseFile& file : kRelease) {
      listed.push_back(file.listed);
      server.Route(std::string(test_support::kServerFolder) + file.path, Answer::File(file.size));
    }
    server.Route(std::string(test_support::kServerFolder) + "update.ini",
                 Answer::Ok(test_support::ReleaseManifest("2.0", listed)));
  }

  ChainProcess StartChain(const TempFolder& folder) {
    return ChainProcess(folder.path(), server.Url(test_support::kServerFolder), logs / "chain.log");
  }

  // Which targets hold the new file; fails the test for a target that holds
  // neither the old file nor the whole new one.
  std::vector<bool> NewTargets(const TempFolder& folder) {
    std::vector<bool> replaced;
    for (const ReleaseFile& file : kRelease) {
      const std::string content = FileContent(folder / file.path);
      const bool is_new = content == test_support::FileBytes(file.size);
      EXPECT_TRUE(is_new || content == OldContent(file))
          << file.path << " is neither file: " << content.size() << " bytes";
      replaced.push_back(is_new);
    }
    return replaced;
  }

  std::string ChainLog() { return FileContent(logs / "chain.log"); }

  test_support::TestHttpServer server;
  TempFolder logs;
};

TEST_F(InstallFaultPosix, KilledMidInstallLeavesOldOrNewAndTheNextRunConverges) {
  // Where the chain is killed: as the n-th hidden file of this target is
  // made. The first is the copy being written; the second is the old file
  // being kept aside while the copies take their places.
  struct KillPoint {
    const char* target;
    int hidden_file;
  };
  const KillPoint kKillPoints[] = {{"data1.pak", 1}, {"theme.dat", 1}, {"data3.pak", 1},
                                   {"data1.pak", 2}, {"data3.pak", 2}, {"version.ini", 1}};
  int killed_mid_install = 0;
  for (const KillPoint& point : kKillPoints) {
    SCOPED_TRACE(std::string("killed at hidden file ") + std::to_string(point.hidden_file) +
                 " of " + point.target);
    TempFolder folder;
    LayOutVersion1(folder);
    const std::string hidden_start = std::string(".") + point.target + ".update-";
    {
      CreationWatch watch({folder.path(), folder / "skin/"});
      ChainProcess chain = StartChain(folder);
      ASSERT_GT(chain.pid(), 0);
      const std::string own_hidden = hidden_start + std::to_string(chain.pid()) + "-";
      int seen = 0;
      const std::string hidden = watch.WaitFor(
          [&](const std::string& name) {
            return name.starts_with(own_hidden) && ++seen == point.hidden_file;
          },
          chain, std::chrono::seconds(120));
      ASSERT_FALSE(hidden.empty()) << "the copy never began; the chain said:\n" << ChainLog();
      kill(chain.pid(), SIGKILL);
      const int status = chain.Wait(std::chrono::seconds(10));
      ASSERT_NE(status, -1);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed_mid_install;
    }

    // Killed: each target is one file or the other, and the files were
    // replaced in list order, so the new ones come first.
    const std::vector<bool> replaced = NewTargets(folder);
    for (std::size_t i = 1; i < replaced.size(); ++i) {
      EXPECT_FALSE(replaced[i] && !replaced[i - 1]) << kRelease[i].path << " before its turn";
    }
    const std::string version = folder.Read("version.ini");
    EXPECT_TRUE(version == "[update]\r\nVersion=1.0\r\n" ||
                version == "[update]\r\nVersion=2.0\r\n")
        << version;
    // The kill is sent as soon as the hidden file is seen, but the chain
    // runs on until it lands: a small file such as version.ini may be
    // written whole and in place by then, and then the update is over.
    const bool recorded = version.find("2.0") != std::string::npos;
    if (recorded) {
      EXPECT_EQ(replaced, std::vector<bool>(replaced.size(), true));
    }

    // Run again, to the end: it installs and quits (exit status 0) while
    // the update is due; once recorded, it finds none and stays open, which
    // the child tells with exit status 3.
    ChainProcess again = StartChain(folder);
    const int status = again.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == (recorded ? 3 : 0))
        << "status " << status << "; the chain said:\n"
        << ChainLog();
    EXPECT_EQ(NewTargets(folder), std::vector<bool>(std::size(kRelease), true));
    EXPECT_EQ(folder.Read("version.ini"), "[update]\r\nVersion=2.0\r\n");
    EXPECT_FALSE(folder.Exists("update"));
    EXPECT_EQ(HiddenReplacementsIn(folder.path()), std::vector<std::string>{});
  }
  // The kills above must have hit a running installation, or nothing was tested.
  EXPECT_GE(killed_mid_install, 4);
}

}  // namespace
