// Copying a downloaded file into place.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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

/// Copies that replace their targets together, each as CopyFileReplacing
/// would (the writing in place where the system refuses the replacement in
/// one step included), with one flush to the disk for all of them instead of
/// one for each: every copy is written first, beside its target under a
/// hidden name, then all are made durable at once, and only then is each put
/// in place, in the order added. After a kill at any moment each target (but
/// one being written in place) is either its old file or its complete new
/// one (hidden copies may then be left, for RemoveLeftoversOfKilledRuns).
class FileCopyBatch {
 public:
  FileCopyBatch();
  /// Removes every hidden copy that was not put in place. Never fails.
  ~FileCopyBatch();
  FileCopyBatch(const FileCopyBatch&) = delete;
  FileCopyBatch& operator=(const FileCopyBatch&) = delete;

  /// Copies `source` beside `target` (full paths); nothing is replaced yet.
  /// Returns false, leaving nothing of this copy behind, for every reason
  /// CopyFileReplacing fails before its target is replaced (its target's
  /// read-only state and folder are judged now); the copies added before
  /// stay.
  bool Add(const std::string& source, const std::string& target);

  /// Makes every added copy durable with one flush, then replaces each
  /// target with its copy, in the order added, and stops at the first that
  /// cannot be replaced (or before the first, when the flush fails): that
  /// target and those after it stay as they were, their copies removed.
  /// Returns how many targets were replaced, from the first added on. Call
  /// it once.
  std::size_t PutInPlace();

 private:
  struct Copy;
  std::vector<std::unique_ptr<Copy>> copies_;
};

}  // namespace platform
