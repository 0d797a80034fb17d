// Starting another program.
#pragma once

#include <string>

namespace platform {

/// Starts the program `path` (a full path; a relative one is taken from the
/// current folder) without arguments and without waiting for it to end.
/// Returns true once the program runs, false when it could not be started:
/// the file is missing, is not executable, is no program the system can run,
/// or its folder cannot be entered.
///
/// The program runs independently of the caller and goes on running when
/// the caller quits. It gets `path` as the name it was started by and no
/// argument besides, the caller's environment, its own folder (the folder
/// part of `path`) as its working folder, none of the caller's open files,
/// and standard input, output and error that lead nowhere. Nothing of the
/// start is left for the caller to wait for or collect.
bool StartProgram(const std::string& path);

/// Makes the file `path` runnable where the system keeps that in the file
/// itself: a file nobody may run yet becomes runnable by whoever may read
/// it, as far as the process lets a new program be. A file that anybody may
/// run already, a missing file, one that is no regular file or whose
/// permissions cannot be changed is left as it is; the outcome is not
/// reported. Does nothing on a system that runs a program by its name
/// (Windows).
void MakeRunnable(const std::string& path);

}  // namespace platform
