// An update in a program folder this user may not write: the instance the
// user started asks for rights and leaves the update to a raised instance,
// then starts the main program itself; the raised instance never does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "Texts.hpp"
#include "support/ChainFixture.hpp"
#include "support/StubProcess.hpp"

using platform::RaisedRunOutcome;
using test_support::Answer;
using test_support::Message;

namespace {

// Rights asked for through stand-ins that record the asking; every other
// effect of the chain is done for real.
class RightsStandIns : public TSystemEffects {
 public:
  bool RaisedRightsNeeded(const std::string& program_folder) override {
    asked_whether_needed.push_back(program_folder);
    return rights_needed;
  }
  RaisedRunOutcome RunRaised(const std::string& program_folder,
                             const std::function<void()>& /*service*/) override {
    raised_runs.push_back(program_folder);
    return raised_outcome;
  }

  bool rights_needed = true;
  RaisedRunOutcome raised_outcome = RaisedRunOutcome::kInstalled;
  std::vector<std::string> asked_whether_needed;
  std::vector<std::string> raised_runs;
};

// A chain whose program folder holds the main-program stand-in, whose marks
// go to a folder of their own, so that the program folder can be compared
// whole. The stand-ins come first among the bases, so that they exist
// before the chain's window is given them.
class RaisedChain : public RightsStandIns, public test_support::Chain {
 public:
  RaisedChain() : Chain(static_cast<RightsStandIns&>(*this)) {
    test_support::SetProcessEnvironment("TOLVIER_STUB_MARK", marks / "started.mark");
    test_support::SetProcessEnvironment("TOLVIER_STUB_SECONDS", "5");
    std::filesystem::copy_file(test_support::StubPath(), folder / "Tolvier.exe");
    folder.Write("version.ini", "[update]\r\nVersion=1.0\r\n");
  }
  ~RaisedChain() {
    for (const auto& mark : StartedMainPrograms()) {
      test_support::KillProcessById(std::stoll(mark.at("pid")));
    }
  }

  void PublishNewRelease() {
    PublishRelease("2.0", {"a.txt"});
    Publish("a.txt", Answer::Ok("new a"));
  }
  std::vector<test_support::StubMark> StartedMainPrograms() const {
    return test_support::ReadStubMarks(marks / "started.mark");
  }

  test_support::TempFolder marks;
};

// What the first instance does once the raised one has ended, or could not
// run: the main program is started again only when the update stopped it,
// and the user is told of a failure only when no raised instance told it.
TEST(RaisedRights, FirstInstanceFollowsTheRaisedRunsOutcome) {
  struct Case {
    RaisedRunOutcome outcome;
    bool main_program_started;
    bool failure_shown;
  };
  const Case kCases[] = {
      {RaisedRunOutcome::kInstalled, true, false},
      {RaisedRunOutcome::kMainProgramStopped, true, false},
      {RaisedRunOutcome::kMainProgramUntouched, false, false},
      {RaisedRunOutcome::kDeclined, false, true},
      {RaisedRunOutcome::kNoRights, false, true},
      {RaisedRunOutcome::kRefused, false, true},
      {RaisedRunOutcome::kNotStarted, false, true},
      {RaisedRunOutcome::kUnknown, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    RaisedChain chain;
    chain.raised_outcome = c.outcome;
    chain.PublishNewRelease();
    const std::set<std::string> before = chain.folder.Names();
    chain.Click();

    EXPECT_EQ(chain.raised_runs, std::vector<std::string>{chain.folder.path()});
    EXPECT_EQ(chain.Requests(), std::vector<std::string>{"GET update.ini"});
    EXPECT_EQ(chain.folder.Names(), before);  // not even the update folder
    EXPECT_EQ(chain.app.Seen(), c.failure_shown
                                    ? std::vector<std::string>{Message(texts::kInstallFailed)}
                                    : std::vector<std::string>{});
    // After a failure the window stays, as after any failed update.
    EXPECT_EQ(chain.app.QuitRequested(), !c.failure_shown);
    EXPECT_FALSE(chain.form.Button1.Visible());
    const auto started = test_support::WaitForStubMarks(
        chain.marks / "started.mark", 1,
        std::chrono::milliseconds(c.main_program_started ? 20000 : 500));
    ASSERT_EQ(started.size(), c.main_program_started ? 1u : 0u);
    if (c.main_program_started) {
      EXPECT_EQ(started[0].at("exe"), chain.folder / "Tolvier.exe");
    }
  }
}

// Without a newer version nothing is written, so a folder this user may not
// write gives the answer it always gave; with rights held, every step is as
// it always was.
TEST(RaisedRights, RaisedRunOnlyForANewerVersionThatNeedsRights) {
  {
    SCOPED_TRACE("not newer, rights missing");
    RaisedChain chain;
    chain.PublishRelease("1.0", {"a.txt"});
    const std::set<std::string> before = chain.folder.Names();
    chain.Click();
    EXPECT_TRUE(chain.raised_runs.empty());
    EXPECT_EQ(chain.app.Seen(), std::vector<std::string>{Message(texts::kAlreadyNewest)});
    EXPECT_EQ(chain.folder.Names(), before);
    EXPECT_TRUE(chain.form.Button1.Visible());
  }
  {
    SCOPED_TRACE("newer, rights held");
    RaisedChain chain;
    chain.rights_needed = false;
    chain.PublishNewRelease();
    chain.Click();
    EXPECT_EQ(chain.asked_whether_needed, std::vector<std::string>{chain.folder.path()});
    EXPECT_TRUE(chain.raised_runs.empty());
    EXPECT_EQ(chain.app.Seen(), (std::vector<std::string>{Message(texts::kNewVersionFound),
                                                          Message(texts::kDownloadDone),
                                                          Message(texts::kUpdateSucceeded)}));
    EXPECT_EQ(chain.folder.Read("a.txt"), "new a");
    EXPECT_EQ(test_support::WaitForStubMarks(chain.marks / "started.mark", 1).size(), 1u);
  }
}

// The raised instance runs the whole update with the boxes a person knows,
// never asks for rights again and never starts the main program: its
// outcome tells the first instance what is left to do.
TEST(RaisedRights, RaisedInstanceLeavesTheMainProgramToTheFirst) {
  const auto read_only_target = [](RaisedChain& chain) {
    chain.folder.Write("a.txt", "old a");
    chain.folder.MakeReadOnly("a.txt");
  };
  const std::vector<std::string> failed_copy = {Message(texts::kNewVersionFound),
                                                Message(texts::kDownloadDone),
                                                Message(texts::kInstallFailed)};
  struct Case {
    const char* what;
    bool main_program_running;
    std::function<void(RaisedChain&)> prepare;
    std::vector<std::string> seen;
    RaisedRunOutcome outcome;
  };
  const Case kCases[] = {
      {"installed",
       true,
       [](RaisedChain&) {},
       {Message(texts::kNewVersionFound), Message(texts::kDownloadDone),
        Message(texts::kUpdateSucceeded)},
       RaisedRunOutcome::kInstalled},
      {"copy failed after the stop", true, read_only_target, failed_copy,
       RaisedRunOutcome::kMainProgramStopped},
      {"download failed",
       true,
       [](RaisedChain& chain) { chain.Publish("a.txt", Answer::Status(404)); },
       {Message(texts::kNewVersionFound), Message(texts::kDownloadNetworkError)},
       RaisedRunOutcome::kMainProgramUntouched},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RaisedChain chain;
    std::optional<test_support::RunningStub> running;
    if (c.main_program_running) {
      running.emplace(chain.folder / "Tolvier.exe", chain.marks / "running.mark");
      ASSERT_EQ(test_support::WaitForStubMarks(chain.marks / "running.mark", 1).size(), 1u);
    }
    chain.form.ServeRaisedRun();
    chain.PublishNewRelease();
    c.prepare(chain);
    chain.Click();

    EXPECT_EQ(chain.app.Seen(), c.seen);
    EXPECT_EQ(chain.form.RaisedOutcome(), c.outcome);
    EXPECT_TRUE(chain.asked_whether_needed.empty());
    EXPECT_TRUE(chain.raised_runs.empty());
    EXPECT_TRUE(test_support::WaitForStubMarks(chain.marks / "started.mark", 1,
                                               std::chrono::milliseconds(500))
                    .empty());
  }
}

}  // namespace
