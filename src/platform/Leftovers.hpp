// What a run of the updater that was killed may leave in the program folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Clears, from `folder` (a full path ending with the folder separator), the
/// files that a run which no longer runs left behind while it replaced files
/// there: on systems where a copy or a profile write first goes to a hidden
/// file beside its target, the hidden files of processes that no longer run;
/// and the old files an installation kept aside: one whose target is missing
/// is put back in its place (the run was killed between taking the old file
/// away and putting the new one in), every other is removed (its target is
/// whole, the old file or the new one). Only those files directly in
/// `folder`, and only regular files, are touched; a file of a running process
/// is left alone. Reports nothing and never fails: a file that cannot be
/// removed or put back stays. Where the system replaces files without such
/// hidden files, does nothing.
void RemoveLeftoversOfKilledRuns(const std::string& folder);

/// The part of a hidden file's name that tells which process wrote it:
/// "<process>-<n>", `n` telling apart the files of one process. Each system
/// puts it into a name of its own kind. Fails only with std::bad_alloc.
std::string WriterMark(std::uint64_t process, unsigned n);

/// The process that the WriterMark `mark` names: 0 when `mark` is no such
/// mark (two runs of digits around one '-', nothing else) or names a number
/// above `largest`. Never fails.
std::uint64_t WriterInMark(std::string_view mark, std::uint64_t largest);

}  // namespace platform
