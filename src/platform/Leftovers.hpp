// What a run of the updater that was killed may leave in the program folder.
#pragma once

#include <string>

namespace platform {

/// Removes, from `folder` (a full path ending with the folder separator), the
/// files that a killed run left behind while it replaced a file there: on
/// systems where a copy or a profile write first goes to a hidden file beside
/// its target, the hidden files of processes that no longer run. Only those
/// files directly in `folder`, and only regular files, are touched; a hidden
/// file of a running process is left alone. Reports nothing and never fails:
/// a file that cannot be removed stays. Where the system replaces files
/// without such hidden files, does nothing.
void RemoveLeftoversOfKilledRuns(const std::string& folder);

}  // namespace platform
