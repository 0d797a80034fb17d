#include "ChainEffects.hpp"

#include <thread>

#include "Tlhelp323.hpp"
#include "platform/ProgramFolder.hpp"
#include "platform/ProgramStart.hpp"
#include "platform/Trash.hpp"

// The chain ignores each outcome: a main program that survives shows up as
// a failed copy, a missing one is simply not started again.
bool TSystemEffects::StopMainProgram(const std::string& name) {
  return StopProcessByName(name) != 0;
}

void TSystemEffects::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void TSystemEffects::StartMainProgram(const std::string& path) { platform::StartProgram(path); }

void TSystemEffects::MoveToTrash(const std::string& path) { platform::MoveToTrash(path); }

bool TSystemEffects::RaisedRightsNeeded(const std::string& program_folder) {
  return platform::RaisedRightsNeeded(program_folder);
}

// The raised instance is this very updater, so that it updates the folder
// exactly as this one would have.
platform::RaisedRunOutcome TSystemEffects::RunRaised(const std::string& program_folder,
                                                     const std::function<void()>& service) {
  return platform::RunRaised(platform::ExecutablePath(), program_folder, service);
}
