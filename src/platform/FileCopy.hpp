// Copying a downloaded file into place.
#pragma once

#include <string>

namespace platform {

/// Copies the file `source` onto `target` (full paths), replacing an
/// existing target and creating no folder. Returns true once the copy is
/// complete and in place; false on any failure, and then the target is
/// exactly as it was and nothing else is left behind.
///
/// The target is replaced whole or not at all: at every moment it is either
/// the old file or the complete new one, even if the copying process is
/// killed midway (only a hidden file of the copy, beside the target, may then
/// be left). Only where the system refuses that but lets an existing target
/// be overwritten (on Windows: the target held open by a program that lets
/// others write to it but not delete it; a folder where the user may
/// overwrite files but not create them) is the target written in place, as
/// the system's own copy does; a failure midway may then leave it
/// part-written.
///
/// A replaced target keeps its attributes (an executable stays executable,
/// and its owner stays, as far as the caller may keep it); a new target takes
/// the source's.
///
/// Fails when: the source is missing, unreadable or not a regular file; the
/// target's folder is missing or not writable; the target is read-only (for
/// every caller, however privileged) or is a folder; or any read or write
/// fails (a full disk, for instance).
bool CopyFileReplacing(const std::string& source, const std::string& target);

}  // namespace platform
