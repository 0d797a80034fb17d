// What the update chain does to the world beyond the files of its program
// folder: stopping and starting the main program, the grace it waits for,
// removing a folder to the trash, and asking the system for the rights to
// write into the program folder. The chain is given one of these, so
// that the publisher's check and the tests can run the real chain while
// nothing of the kind happens on their machine.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/Elevation.hpp"

class TChainEffects {
 public:
  virtual ~TChainEffects() = default;

  /// Stops every running instance of the program whose executable is named
  /// `name` (StopProcessByName) and returns at once, without waiting for
  /// them to end. Returns whether one was stopped (the last one asked, as
  /// StopProcessByName tells), so that a failed installation can start the
  /// program again; an instance that cannot be stopped keeps running. Never
  /// throws beyond std::bad_alloc.
  virtual bool StopMainProgram(const std::string& name) = 0;

  /// Blocks the chain's thread for `duration`: the only grace the stopped
  /// instances get to let go of their files. Never fails.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;

  /// Starts the main program `path` (a full path) without waiting for it.
  /// Reports nothing: a program that cannot be started is passed over.
  virtual void StartMainProgram(const std::string& path) = 0;

  /// Moves `path` (a full path inside the program folder) with everything
  /// in it to the trash, or deletes it where its volume has none. Reports
  /// nothing: a missing path, or one removed only in part, is passed over.
  virtual void MoveToTrash(const std::string& path) = 0;

  /// True when rights must be asked for to create and replace files in
  /// `program_folder` (ending with its separator). False where the system
  /// has no way to ask, or cannot tell: the write then fails where it is
  /// made, as any failed write does. Never throws beyond std::bad_alloc.
  virtual bool RaisedRightsNeeded(const std::string& program_folder) = 0;

  /// Asks for the rights and has a raised instance of the updater carry out
  /// the update of `program_folder`, running `service` while it waits for
  /// that instance to end. Returns how it ended: kDeclined when the user
  /// refused the rights, kNotStarted when it could not be started. Never
  /// throws beyond std::bad_alloc.
  virtual platform::RaisedRunOutcome RunRaised(const std::string& program_folder,
                                               const std::function<void()>& service) = 0;
};

/// The effects done for real, by the platform layer: what the updater does.
class TSystemEffects : public TChainEffects {
 public:
  bool StopMainProgram(const std::string& name) override;
  void Sleep(std::chrono::milliseconds duration) override;
  void StartMainProgram(const std::string& path) override;
  void MoveToTrash(const std::string& path) override;
  bool RaisedRightsNeeded(const std::string& program_folder) override;
  platform::RaisedRunOutcome RunRaised(const std::string& program_folder,
                                       const std::function<void()>& service) override;
};
