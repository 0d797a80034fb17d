#include "ChainEffects.hpp"

#include <thread>

#include "Tlhelp323.hpp"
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
