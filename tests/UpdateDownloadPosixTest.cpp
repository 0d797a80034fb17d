// The download when memory runs out: an answer that never ends, or announces
// more than any memory, ends the run with the network message, never with
// the process killed by the system.
//
// The chain runs in a process of its own whose address space is limited
// (prlimit(1) --as): this test program started again, running only the
// disabled test below. There an allocation fails as it would on a machine
// out of memory, whatever memory this machine has.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Texts.hpp"
#include "platform/HttpClient.hpp"
#include "support/ChainFixture.hpp"
#include "support/RerunSelf_posix.hpp"

namespace {

using test_support::Answer;
using test_support::Message;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr char kChildVariable[] = "UPDATE_LIMITED_CHAIN";
// Room for the program, its libraries and threads, and a body of some
// hundred MiB: the body's growth fails well before the machine's memory.
constexpr char kAddressSpace[] = "805306368";

// Run only by the test below, in a process with a limited address space.
TEST(LimitedMemoryChain, DISABLED_EndlessAnswersEndTheRun) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by UpdateDownloadMemory only";
  constexpr std::uint64_t kEndless = std::uint64_t{1} << 42;
  struct Case {
    const char* name;
    Answer get;
  };
  const std::vector<Case> cases{
      // 8 GiB, ten times the address space: endless for this process.
      {"chunked without end", Answer::File(std::uint64_t{1} << 33, Answer::Framing::kChunked)},
      {"until a close that never comes", Answer::File(kEndless, Answer::Framing::kUntilClose)},
      {"a length beyond memory", Answer::File(kEndless)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::Chain chain;
    chain.PublishRelease("2.0", {"a.dat"});
    chain.server.Enqueue(Answer::Ok(""));  // the HEAD
    chain.server.Enqueue(c.get);
    chain.Click();
    EXPECT_EQ(chain.app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                          Message(texts::kDownloadNetworkError)}));
    EXPECT_FALSE(chain.folder.Exists("update/a.dat"));

    // The client itself names the failure: memory, not the connection.
    chain.server.Enqueue(c.get);
    platform::TIdHTTP client(nullptr);
    platform::TMemoryStream buffer;
    EXPECT_THROW(client.Get(chain.server.Url("/endless"), buffer), platform::HttpOutOfMemory);
    EXPECT_EQ(buffer.Size(), 0u);
  }
}

TEST(UpdateDownloadMemory, EndlessAnswersEndInTheMessageWhenMemoryRunsOut) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
  test_support::TempFolder folder;
  const std::string log = folder / "child.log";
  const test_support::SelfRun run =
      test_support::RunSelf({"prlimit", std::string("--as=") + kAddressSpace},
                            "LimitedMemoryChain.DISABLED_EndlessAnswersEndTheRun",
                            {std::string(kChildVariable) + "=1"}, log, std::chrono::seconds(240));
  if (!run.started) GTEST_SKIP() << "prlimit(1) could not be started";
  if (!run.ended) FAIL() << "the limited chain did not end; its output:\n" << run.output;
  const int status = run.status;
  const std::string& output = run.output;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
