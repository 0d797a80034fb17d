#include "platform/Elevation.hpp"

#include <array>
#include <utility>

namespace platform {

namespace {

// The statuses start well above those a runtime or an ordinary end gives, so
// that a raised instance that ended without reaching its own end is never
// taken for one that did.
constexpr int kFirstStatus = 0x5100;
constexpr std::array kStatusOrder{RaisedRunOutcome::kInstalled,
                                  RaisedRunOutcome::kMainProgramStopped,
                                  RaisedRunOutcome::kMainProgramUntouched,
                                  RaisedRunOutcome::kNoRights, RaisedRunOutcome::kRefused};

}  // namespace

std::vector<std::string> RaisedRunArguments(const std::string& program_folder) {
  return {kRaisedRunOption, program_folder};
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            const std::string& own_program_folder) {
  if (arguments.empty() || arguments.front() != kRaisedRunOption) return CommandLine::kPlain;
  if (own_program_folder.empty() || arguments != RaisedRunArguments(own_program_folder)) {
    return CommandLine::kRefused;
  }
  return CommandLine::kRaisedRun;
}

int ExitStatusOf(RaisedRunOutcome outcome) {
  for (std::size_t index = 0; index < kStatusOrder.size(); ++index) {
    if (kStatusOrder[index] == outcome) return kFirstStatus + static_cast<int>(index);
  }
  return ExitStatusOf(RaisedRunOutcome::kRefused);
}

RaisedRunOutcome OutcomeOfExitStatus(unsigned long status) {
  if (status < kFirstStatus || status >= kFirstStatus + kStatusOrder.size()) {
    return RaisedRunOutcome::kUnknown;
  }
  return kStatusOrder[status - kFirstStatus];
}

}  // namespace platform
