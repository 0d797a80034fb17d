// The chain's effects written down instead of done: what the publisher's
// check reports and what tests compare, with nothing stopped, started,
// waited for or removed, and no rights asked for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ChainEffects.hpp"

class TRecordedEffects : public TChainEffects {
 public:
  /// Paths inside `program_folder` (which ends with the folder separator)
  /// are recorded relative to it, so that a record reads the same for any
  /// program folder.
  explicit TRecordedEffects(std::string program_folder)
      : program_folder_(std::move(program_folder)) {}

  /// Records "stop <name>"; returns false: no instance runs here to be
  /// stopped, so none is started again after a failure either.
  bool StopMainProgram(const std::string& name) override;
  /// Records "sleep <n> ms"; returns at once.
  void Sleep(std::chrono::milliseconds duration) override;
  /// Records "start <path>".
  void StartMainProgram(const std::string& path) override;
  /// Records "trash <path>".
  void MoveToTrash(const std::string& path) override;
  /// Returns false without trying the folder: the check's scratch program
  /// folder is its own to write. Records nothing.
  bool RaisedRightsNeeded(const std::string& program_folder) override;
  /// Records "ask for rights"; returns kNotStarted: no raised instance runs.
  platform::RaisedRunOutcome RunRaised(const std::string& program_folder,
                                       const std::function<void()>& service) override;

  /// Every effect asked for so far, in order. Never fails.
  const std::vector<std::string>& Done() const { return done_; }

  /// Runs after each effect is recorded, given its record, to interleave it
  /// with what else the chain did.
  std::function<void(const std::string&)> OnEffect;

 private:
  std::string Relative(const std::string& path) const;
  void Record(std::string record);

  const std::string program_folder_;
  std::vector<std::string> done_;
};
