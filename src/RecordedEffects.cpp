/*
 * Writes each requested effect down as a short line instead of doing it. Every recording method
 * goes through Record, which appends the line and then calls the OnEffect hook.
 */
#include "RecordedEffects.hpp"

bool TRecordedEffects::StopMainProgram(const std::string& name) {
  Record("stop " + name);
  return false;
}

void TRecordedEffects::Sleep(std::chrono::milliseconds duration) {
  Record("sleep " + std::to_string(duration.count()) + " ms");
}

void TRecordedEffects::StartMainProgram(const std::string& path) {
  Record("start " + Relative(path));
}

void TRecordedEffects::MoveToTrash(const std::string& path) { Record("trash " + Relative(path)); }

bool TRecordedEffects::RaisedRightsNeeded(const std::string& /*program_folder*/) { return false; }

platform::RaisedRunOutcome TRecordedEffects::RunRaised(const std::string& /*program_folder*/,
                                                       const std::function<void()>& /*service*/) {
  Record("ask for rights");
  return platform::RaisedRunOutcome::kNotStarted;
}

// With the folder "C:\App\", the path "C:\App\bin\x.exe" becomes "bin\x.exe"; a path outside the
// folder, or any path when the folder is empty, is kept whole.
std::string TRecordedEffects::Relative(const std::string& path) const {
  if (!program_folder_.empty() && path.starts_with(program_folder_)) {
    return path.substr(program_folder_.size());
  }
  return path;
}

void TRecordedEffects::Record(std::string record) {
  done_.push_back(std::move(record));
  // The hook gets the stored line, after it is in done_, so a hook that reads Done() sees it
  // there.
  if (OnEffect) OnEffect(done_.back());
}
