// The download in a process with less memory than the file: the body goes
// to the disk as it arrives, so a file larger than the whole address space
// downloads and installs; a body that must be held in memory (the manifest's)
// still fails as memory exhausted, never with the process killed by the
// system.
//
// The chain runs in a process of its own whose address space is limited
// (prlimit(1) --as): this test program started again, running only the
// disabled test below. There an allocation fails as it would on a machine
// out of memory, whatever memory this machine has.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "MainFrm.hpp"
#include "Texts.hpp"
#include "platform/HttpClient.hpp"
#include "platform/Leftovers.hpp"
#include "support/ChainFixture.hpp"
#include "support/RerunSelf_posix.hpp"
#include "support/StubProcess_posix.hpp"
#include "support/TempFolder.hpp"
#include "support/TestHttpServer.hpp"
#include "ui/HeadlessApplication.hpp"

namespace {

using test_support::Answer;
using test_support::Message;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr char kChildVariable[] = "UPDATE_LIMITED_CHAIN";
// Room for the program, its libraries and threads, and a body in memory of
// some hundred MiB, which fails well before the machine's memory does; far
// from room for a file of 1 GiB.
constexpr char kAddressSpace[] = "805306368";

// The bytes of `path` are those of a served file of `size` bytes, compared
// piece by piece so that the comparison fits the limited address space.
::testing::AssertionResult HoldsServedFile(const std::string& path, std::uint64_t size) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return ::testing::AssertionFailure() << path << " cannot be read";
  const std::string expected = test_support::FileBytes(251 << 12);
  std::string piece(expected.size(), '\0');
  std::uint64_t at = 0;
  while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) || file.gcount() > 0) {
    const auto got = static_cast<std::size_t>(file.gcount());
    // Each piece starts at a multiple of 251, where the served pattern restarts.
    if (piece.compare(0, got, expected, 0, got) != 0) {
      return ::testing::AssertionFailure() << "bytes differ in the piece at " << at;
    }
    at += got;
  }
  if (at != size) return ::testing::AssertionFailure() << at << " bytes instead of " << size;
  return ::testing::AssertionSuccess();
}

// Run only by the test below, in a process with a limited address space.
TEST(UpdateDownloadPosixLimitedMemoryChain, DISABLED_BodiesLargerThanMemoryInstall) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by UpdateDownloadMemory only";
  // Larger than the whole address space the process may have.
  constexpr std::uint64_t kLarge = (std::uint64_t{1} << 30) + 17;
  struct Case {
    const char* name;
    Answer get;
  };
  const std::vector<Case> cases{
      {"announced length", Answer::File(kLarge)},
      {"until the server's close", Answer::File(kLarge, Answer::Framing::kUntilClose)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::Chain chain;
    chain.PublishRelease("2.0", {"a.dat"});
    chain.server.Enqueue(Answer::File(kLarge));  // the HEAD
    chain.server.Enqueue(c.get);
    chain.Click();
    EXPECT_EQ(chain.app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                          Message(texts::kDownloadDone),
                                                          Message(texts::kUpdateSucceeded)}));
    EXPECT_TRUE(HoldsServedFile(chain.folder / "a.dat", kLarge));
  }

  // A body held in memory still ends as memory exhausted, never in a kill.
  constexpr std::uint64_t kEndless = std::uint64_t{1} << 42;
  test_support::TestHttpServer server;
  server.Enqueue(Answer::File(kEndless, Answer::Framing::kUntilClose));
  platform::TIdHTTP client(nullptr);
  platform::TMemoryStream buffer;
  EXPECT_THROW(client.Get(server.Url("/endless"), buffer), platform::HttpOutOfMemory);
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST(UpdateDownloadPosixMemory, BodiesLargerThanTheAddressSpaceInstall) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
  test_support::TempFolder folder;
  const std::string log = folder / "child.log";
  const test_support::SelfRun run =
      test_support::RunSelf({"prlimit", std::string("--as=") + kAddressSpace},
                            "UpdateDownloadPosixLimitedMemoryChain."
                            "DISABLED_BodiesLargerThanMemoryInstall",
                            {std::string(kChildVariable) + "=1"}, log, std::chrono::seconds(240));
  if (!run.started) GTEST_SKIP() << "prlimit(1) could not be started";
  if (!run.ended) FAIL() << "the limited chain did not end; its output:\n" << run.output;
  const int status = run.status;
  const std::string& output = run.output;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// ---------------------------------------------------------------------------
// A kill in mid-download: the chain runs in a child process against a server
// of this process that sends slowly, and is killed at a random moment.

constexpr char kKilledFolderVariable[] = "UPDATE_KILLED_FOLDER";
constexpr char kKilledUrlVariable[] = "UPDATE_KILLED_URL";

struct ServedFile {
  const char* name;
  std::uint64_t size;
  Answer::Framing framing;
};
// The last one flows for longer than any kill waits, so the child is always
// killed while downloading, never installing.
const std::vector<ServedFile> kServedFiles{
    {"a.dat", 96 << 10, Answer::Framing::kContentLength},
    {"b.dat", 64 << 10, Answer::Framing::kChunked},
    {"c.dat", 96 << 10, Answer::Framing::kContentLength},
    {"d.dat", 64 << 20, Answer::Framing::kContentLength},
};

// Run only by the test below, and killed there.
TEST(UpdateDownloadPosixKilledChain, DISABLED_Downloads) {
  const char* folder = std::getenv(kKilledFolderVariable);
  const char* url = std::getenv(kKilledUrlVariable);
  if (folder == nullptr || url == nullptr) GTEST_SKIP() << "run by UpdateDownloadKilled only";
  ui::THeadlessApplication app;
  TSystemEffects effects;
  TMainForm form(app, effects, folder, url);
  ui::RunHandler(app, form.Button1.OnClick);
  FAIL() << "the chain ended before it was killed";
}

TEST(UpdateDownloadPosixKilled, LeavesNoIncompleteFileUnderAFinalName) {
  test_support::TestHttpServer server;
  std::vector<std::string> names;
  for (const ServedFile& file : kServedFiles) {
    names.push_back(file.name);
    server.Route(std::string(test_support::kServerFolder) + file.name,
                 Answer::File(file.size, file.framing).Trickle(8 << 10, std::chrono::milliseconds(15)));
  }
  server.Route(std::string(test_support::kServerFolder) + "update.ini",
               Answer::Ok(test_support::ReleaseManifest("2.0", names)));

  std::mt19937 random(std::random_device{}());
  // Kills before, inside and between the bodies of the small files.
  std::uniform_int_distribution<int> moment_ms(0, 900);
  for (int round = 0; round < 3; ++round) {
    const int moment = moment_ms(random);
    SCOPED_TRACE("killed after " + std::to_string(moment) + " ms");
    test_support::TempFolder folder;
    folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
    const pid_t child = test_support::StartSelf(
        {}, "UpdateDownloadPosixKilledChain.DISABLED_Downloads",
        {std::string(kKilledFolderVariable) + "=" + (folder / ""),
         std::string(kKilledUrlVariable) + "=" + server.Url(test_support::kServerFolder)},
        folder / "child.log");
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    ASSERT_TRUE(test_support::KilledBySigkill(
        test_support::WaitForChild(child, std::chrono::seconds(10))))
        << "the child ended before it was killed";

    for (const ServedFile& file : kServedFiles) {
      const std::string name = std::string("update/") + file.name;
      if (folder.Exists(name)) {
        EXPECT_TRUE(HoldsServedFile(folder / name, file.size)) << name;
      }
    }
    // What the killed run was writing is a leftover that the next run clears.
    if (folder.Exists("update")) {
      platform::RemoveLeftoversOfKilledRuns(folder / "update/");
      for (const std::string& name : folder.Names("update")) EXPECT_NE(name.front(), '.') << name;
    }
  }
}

}  // namespace
