// Raised rights: a program folder that the user may read but not write (one
// installed for every user of the machine) is updated by a second instance
// of the updater that the system runs with the rights to write there, once
// the user has agreed. The instance that asked waits for it and learns how
// the update ended from its exit status, which only the system and the
// raised process itself can set: no file and no named object that a less
// trusted process could write or claim first carries the answer.
//
// The raised instance is started with exactly two arguments, the option
// kRaisedRunOption and the program folder of the instance that asked, and
// accepts nothing else (see ReadCommandLine).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

/// How a raised run ended, as the instance that asked for it learns it.
enum class RaisedRunOutcome {
  /// The update was installed; the main program waits to be started.
  kInstalled,
  /// The installation stopped the main program and ended without installing.
  kMainProgramStopped,
  /// It ended before the main program was stopped (a network failure, no
  /// newer version, a refused manifest, the window closed): nothing to undo.
  kMainProgramUntouched,
  /// Even with raised rights the program folder cannot be written; nothing done.
  kNoRights,
  /// Its command line or its program folder was refused; nothing done.
  kRefused,
  /// The user declined to give the rights; nothing was started.
  kDeclined,
  /// The system could not start it.
  kNotStarted,
  /// It ended in some other way (killed, crashed): what it did is unknown.
  kUnknown,
};

/// The first argument of a raised instance's command line.
inline constexpr char kRaisedRunOption[] = "--raised-update";

/// The arguments a raised instance is started with for `program_folder`.
std::vector<std::string> RaisedRunArguments(const std::string& program_folder);

/// What a command line (the arguments after the program's name) asks for.
enum class CommandLine {
  /// The updater as a person starts it. Arguments that do not begin with
  /// kRaisedRunOption are ignored, as they always were.
  kPlain,
  /// A raised run for this instance's own program folder.
  kRaisedRun,
  /// kRaisedRunOption with anything but exactly `own_program_folder` after
  /// it (another folder, the same one written otherwise, a missing or an
  /// extra argument): the instance must do nothing.
  kRefused,
};

/// Reads `arguments` for an instance whose program folder is
/// `own_program_folder`; the folder is compared byte for byte, so no other
/// spelling of it is taken. An empty `own_program_folder` refuses every
/// raised run. Never fails.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            const std::string& own_program_folder);

/// The exit status a raised instance ends with for `outcome` (one of
/// kInstalled, kMainProgramStopped, kMainProgramUntouched, kNoRights,
/// kRefused; others give the status of kRefused). No status of an ordinary
/// end (0) or of a failed start of the runtime (1, 3) is among them.
int ExitStatusOf(RaisedRunOutcome outcome);

/// The outcome an exit status of a raised instance tells; kUnknown for a
/// status that ExitStatusOf never gives.
RaisedRunOutcome OutcomeOfExitStatus(unsigned long status);

/// True when this system lets a program ask for raised rights (Windows).
bool CanRaiseRights();

/// True when the process must ask for raised rights to create and replace
/// files in `folder` (ending with its separator): the system lets it ask,
/// and a try fails: a file of a name of its own made there, replaced by a
/// second and both removed (the system answers truly only to an attempt).
/// Whatever the try made is removed. False where the system has no way to
/// ask (see CanRaiseRights): there a folder that cannot be written fails
/// where it is written, as it always did.
bool RaisedRightsNeeded(const std::string& folder);

/// True when `program_folder` may be updated by a raised instance: neither
/// the folder named `update_folder_name` inside it nor anything below that
/// folder is a link (symbolic link, junction, mount point) that could lead a
/// write or a removal out of the program folder, nor a file that has a
/// second name elsewhere (a hard link), which a write into it would change
/// too. A missing update folder passes. False where the system cannot say.
bool NoLinkLeadsOut(const std::string& program_folder, const std::string& update_folder_name);

/// Starts `executable` with raised rights and RaisedRunArguments(`program_folder`)
/// (the system asks the user first, naming the program), and waits until it
/// has ended, running `service` every few dozen milliseconds and whenever a
/// message arrives for the caller's windows meanwhile. Returns its outcome:
/// kDeclined when the user said no, kNotStarted when the system could not
/// start it, kNotStarted as well where the system cannot raise rights.
RaisedRunOutcome RunRaised(const std::string& executable, const std::string& program_folder,
                           const std::function<void()>& service);

}  // namespace platform
