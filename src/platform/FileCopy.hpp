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
/// others write to it but not delete it) is the target written in place, as
/// the system's own copy does, after a backup copy of it was made beside
/// it: a failure writes the backup back, a kill midway may leave the target
/// part-written. A folder where the user may overwrite files but create
/// none refuses the copy: no backup can be made there.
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

/// The copies of an installation, replacing their targets all together or
/// not at all. Every copy is written first, beside its target under a hidden
/// name, as CopyFileReplacing would write it; then all are made durable at
/// once (one flush to the disk for all of them instead of one for each);
/// then each target in turn, in the order added, is kept aside under a
/// hidden name and its copy put in its place. Until Commit, every old file
/// can be put back.
///
/// A target that a running program holds is kept aside by renaming it where
/// the system allows that (the running updater's own image on Windows, a
/// file the updater loaded), so it too is replaced in one step. Only where
/// the system refuses the rename but lets the file be overwritten (on
/// Windows: a target held open by a program that lets others write to it but
/// not delete it) is the target written in place, after a backup copy of
/// it was made beside it; the backup is written back on failure.
///
/// After a kill at any moment each target (but one being written in place)
/// is whole: its old file or its complete new one. The hidden files a killed
/// batch leaves are RemoveLeftoversOfKilledRuns's to clear: it puts an old
/// file back where its target is missing, and removes every other.
class FileCopyBatch {
 public:
  FileCopyBatch();
  /// Removes every hidden copy that was not put in place, and puts back
  /// the old files of a batch that was put in place but not committed.
  /// Never fails.
  ~FileCopyBatch();
  FileCopyBatch(const FileCopyBatch&) = delete;
  FileCopyBatch& operator=(const FileCopyBatch&) = delete;

  /// Copies `source` beside `target` (full paths); nothing is replaced yet.
  /// Returns false, leaving nothing of this copy behind, for every reason
  /// CopyFileReplacing fails before its target is replaced (its target's
  /// read-only state and folder are judged now, a full disk shows now); the
  /// copies added before stay.
  bool Add(const std::string& source, const std::string& target);

  /// Makes every added copy durable with one flush, then replaces each
  /// target with its copy, in the order added, keeping every old file aside.
  /// Returns true when every target holds its copy. Returns false when the
  /// flush fails or any target cannot be replaced (a folder, a file held
  /// without sharing, for instance): every target is then as it was before,
  /// content and attributes, a target that was new removed again, and no
  /// hidden file is left. Call it once.
  bool PutInPlace();

  /// After PutInPlace succeeded: puts every old file back in its place, in
  /// the reverse order, and removes every target that was new; the batch is
  /// then over. Never fails; an old file that the system refuses to put back
  /// stays aside, for RemoveLeftoversOfKilledRuns (a backup copy that cannot
  /// be written back goes).
  void Undo();

  /// After PutInPlace succeeded: the point of no return. Removes every old
  /// file kept aside. One that the system will not remove while it runs
  /// (the running updater's own image on Windows) is marked for removal at
  /// the next restart where the system lets the caller, and left for
  /// RemoveLeftoversOfKilledRuns at the updater's next start. Never fails.
  void Commit();

 private:
  struct Copy;
  std::vector<std::unique_ptr<Copy>> copies_;
  bool placed_ = false;
};

}  // namespace platform
