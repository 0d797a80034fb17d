// The raised instance's command line and the exit statuses that carry its
// outcome back: what holds on every system.
#include <gtest/gtest.h>

#include <set>

#include "platform/Elevation.hpp"

using platform::CommandLine;
using platform::RaisedRunOutcome;

namespace {

// ReadCommandLine gives kPlain unless the first argument is exactly the option. It then gives
// kRaisedRun only for exactly one more argument that equals own byte for byte: ".." parts, letter
// case, a missing final separator and a NUL inside the string are not smoothed over but refused.
TEST(Elevation, RaisedRunAcceptsOnlyItsOwnProgramFolder) {
  const std::string own = "C:\\Program Files\\Quenlark\\";
  const std::string option = platform::kRaisedRunOption;
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    CommandLine expected;
  };
  // own ends in a separator, so own + "update\\" and own + "..\\Quenlark\\" are both strings that
  // differ from own.
  const Case kCases[] = {
      {"none", {}, CommandLine::kPlain},
      {"others are ignored, as always", {"/S", "x"}, CommandLine::kPlain},
      {"the option only counts first", {"x", option, own}, CommandLine::kPlain},
      {"another option's spelling", {"--RAISED-UPDATE", own}, CommandLine::kPlain},
      {"its own folder", {option, own}, CommandLine::kRaisedRun},
      {"folder missing", {option}, CommandLine::kRefused},
      {"empty folder", {option, ""}, CommandLine::kRefused},
      {"an extra argument", {option, own, "x"}, CommandLine::kRefused},
      {"the option twice", {option, own, option, own}, CommandLine::kRefused},
      {"another folder", {option, "C:\\Program Files\\Other\\"}, CommandLine::kRefused},
      {"a folder inside it", {option, own + "update\\"}, CommandLine::kRefused},
      {"a folder outside", {option, "C:\\"}, CommandLine::kRefused},
      {"the same folder by a way out and back",
       {option, own + "..\\Quenlark\\"},
       CommandLine::kRefused},
      {"without its final separator",
       {option, own.substr(0, own.size() - 1)},
       CommandLine::kRefused},
      {"in other letter case", {option, "C:\\PROGRAM FILES\\QUENLARK\\"}, CommandLine::kRefused},
      {"cut at a NUL", {option, own + std::string(1, '\0') + "x"}, CommandLine::kRefused},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ReadCommandLine(c.arguments, own), c.expected);
  }
  // An instance that does not know its own folder takes no raised run.
  EXPECT_EQ(platform::ReadCommandLine({option, ""}, ""), CommandLine::kRefused);
  // Round trip: the argument list that RaisedRunArguments builds for own must read back as a
  // raised run.
  EXPECT_EQ(platform::ReadCommandLine(platform::RaisedRunArguments(own), own),
            CommandLine::kRaisedRun);
}

TEST(Elevation, ExitStatusCarriesTheOutcomeAndNothingElseIsTakenForOne) {
  std::set<int> statuses;
  for (const RaisedRunOutcome outcome :
       {RaisedRunOutcome::kInstalled, RaisedRunOutcome::kMainProgramStopped,
        RaisedRunOutcome::kMainProgramUntouched, RaisedRunOutcome::kNoRights,
        RaisedRunOutcome::kRefused}) {
    const int status = platform::ExitStatusOf(outcome);
    EXPECT_EQ(platform::OutcomeOfExitStatus(static_cast<unsigned long>(status)), outcome);
    statuses.insert(status);
  }
  EXPECT_EQ(statuses.size(), 5u);
  // An ordinary end, a runtime's failures, a crash, a process still running.
  for (const unsigned long status : {0ul, 1ul, 3ul, 255ul, 259ul, 0xC0000005ul, 0xFFFFFFFFul}) {
    // None of these statuses may be taken for a known outcome, so the five outcome statuses must
    // lie outside this set.
    EXPECT_EQ(platform::OutcomeOfExitStatus(status), RaisedRunOutcome::kUnknown) << status;
  }
}

}  // namespace
